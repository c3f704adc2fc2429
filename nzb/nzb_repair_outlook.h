// Whether the PAR2 files of an NZB job can still make up for its missing articles, judged from
// the names its NZB gives its files before anything of them is fetched.
//
// A PAR2 volume "name.vol07+08.par2" brings 08 recovery blocks, one fewer for each of its own
// missing articles and never fewer than none; the index "name.par2" brings none. The missing
// articles are those of the job's other files. A job with PAR2 files is hopeless once those
// articles outnumber the blocks; one without is hopeless once an archive volume lost an article,
// and never for a damaged plain file, which is still of use.
//
// A plain value; the queue keeps one per job up to date under its lock.
#pragma once

#include <cstdint>
#include <string_view>

namespace gw {

enum class NzbFileRole : uint8_t { kPlain, kArchive, kParIndex, kParVolume };

struct NzbFileKind {
    NzbFileRole role = NzbFileRole::kPlain;
    uint32_t blocks = 0;  // a PAR2 volume's, as its name says

    bool IsPar2() const {
        return role == NzbFileRole::kParIndex || role == NzbFileRole::kParVolume;
    }
};

// The file's name as the NZB gives it: the quoted name in the subject, else the subject without
// a part counter ("(1/5)", "[1 of 5]") and a "yEnc" at its end.
std::string_view NzbListedName(std::string_view subject);

// What the listed name makes of the file, in any case of letters: "*.volNN+MM.par2" a PAR2 volume
// of MM blocks, any other "*.par2" the index; "*.rar" (also "*.partNN.rar"), "*.rNN", "*.7z",
// "*.zip", "*.zNN" and the split volumes "*.NNN" (also "*.7z.NNN") an archive; anything else plain.
NzbFileKind NzbFileKindOf(std::string_view subject);

class NzbRepairOutlook {
  public:
    // Counts one more file of the job, with `missing` articles missing so far.
    void AddFile(NzbFileKind kind, uint32_t missing);
    // A counted file's missing articles went from `before` to `after`.
    void MissingChanged(NzbFileKind kind, uint32_t before, uint32_t after);

    // Missing from the files other than the PAR2 files.
    uint64_t missing() const { return missing_; }
    // What the PAR2 volumes still bring.
    uint64_t blocks() const { return blocks_; }
    bool Hopeless() const;

  private:
    bool par2_ = false;
    uint64_t missing_ = 0;
    uint64_t archiveMissing_ = 0;
    uint64_t blocks_ = 0;
};

}  // namespace gw
