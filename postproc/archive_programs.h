// What unpacking needs to know of each outside program: its argument vectors for listing an
// archive, extracting it and printing one entry's data, how to read its listing, and what its
// lines of output mean. 7zz (or 7z) for 7-Zip and ZIP archives; unrar, else unar with lsar, for
// RAR volumes.
//
// Immutable values; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "postproc/archive_listing.h"

namespace gw {

// What one line of a program's output says; lines that say nothing of these have none.
enum class LineMeaning {
    kSuccess,        // the program's own success line
    kWrongPassword,  // the program says a password is missing or wrong
    kMissingVolume,
    kCutShort,  // the data ends early: a missing last volume, or a file cut short
    kDamaged,
    kDiskFull,
};

struct ListingFailure {
    std::optional<LineMeaning> meaning;
    std::string text;
};

class ArchiveProgram {
  public:
    virtual ~ArchiveProgram() = default;

    // The program as messages name it: "7zz".
    virtual const std::string& Name() const = 0;

    // Each argument vector names the archive as a file in the working directory. No password
    // (nullptr) must never let the program wait for one.
    virtual std::vector<std::string> ListCommand(const std::string& archive,
                                                 const std::string* password) const = 0;
    virtual std::vector<std::string> ExtractCommand(const std::string& archive,
                                                    const std::string& target,
                                                    const std::string* password) const = 0;
    // Writes the entry's data, and nothing else, to standard output.
    virtual std::vector<std::string> PrintCommand(const std::string& archive,
                                                  const ArchiveEntry& entry,
                                                  const std::string* password) const = 0;

    // The listing from the lines of a listing command that exited with status 0.
    virtual Expected<ArchiveListing, ListingFailure> ReadListing(
        const std::vector<std::string>& lines) const = 0;

    virtual std::optional<LineMeaning> MeaningOf(std::string_view line) const = 0;

    // Whether the program tells a wrong password from damaged data; when it does not, damaged
    // encrypted data counts as a wrong password.
    virtual bool TellsWrongPassword() const = 0;
};

// The programs that can unpack this archive (its first volume's name), preferred first.
std::vector<std::unique_ptr<ArchiveProgram>> ProgramsFor(const std::string& archive);

// What to say when none of them is installed.
const char* NotInstalledText(const std::string& archive);

}  // namespace gw
