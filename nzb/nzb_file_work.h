// One file of a queued NZB job, handed to a worker as a post: what to fetch and where it goes,
// and the way the worker tells the queue about each article. Every call is recorded in the
// queue's database before it returns, so a restart goes on from there.
//
// Belongs to the worker that downloads the file; the queue it reports to is shared. Destroyed
// without Ended, it is given back to the queue to be tried again in a later run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

class NzbQueue;

struct NzbArticle {
    uint32_t number = 0;    // from 1
    uint32_t bytes = 0;     // as the NZB lists it
    std::string messageId;  // without angle brackets
};

enum class NzbFileOutcome {
    kCompleted,    // every article fetched, under its final name
    kDamaged,      // under its final name with missing articles left as zeros
    kFailed,       // not created: every article missing, or the file could not be written
    kDuplicate,    // its content was fetched before
    kInterrupted,  // stopped before its end: tried again later, from where it stopped
};

class NzbFileWork {
  public:
    NzbFileWork(std::shared_ptr<NzbQueue> queue, int64_t job, uint32_t file);
    ~NzbFileWork();
    NzbFileWork(const NzbFileWork&) = delete;
    NzbFileWork& operator=(const NzbFileWork&) = delete;

    std::string directory;  // the job's directory
    std::string subject;
    std::string name;            // final name when an earlier run learnt it, else empty
    uint64_t size = 0;           // decoded size when an earlier run learnt it, else 0
    uint32_t articleCount = 0;   // every article of the file, missing ones included
    uint32_t missingBefore = 0;  // known missing already (gaps in the NZB, earlier runs)
    uint32_t doneBefore = 0;     // fetched by an earlier run into the temporary file
    // CRC-32 of the whole file, combined from its articles' checked CRCs; set before a
    // complete file ends, and none when an article came without a CRC, out of order, or in an
    // earlier run.
    std::optional<uint32_t> crc32;
    std::vector<NzbArticle> articles;  // still to fetch, ascending number

    // Where the file is written until it is whole or known to be damaged; it outlives a
    // restart, so its name depends only on the job's directory and the file's place in it.
    std::string TemporaryPath() const;

    // The article's bytes are in the temporary file, or it is given up as missing. False when
    // the job was paused or removed meanwhile: the worker stops, and ends as interrupted.
    bool ArticleDone(uint32_t number);
    bool ArticleMissing(uint32_t number);
    // The file's name and size, once the first article gave them.
    void Named(const std::string& finalName, uint64_t decodedSize);
    void Ended(NzbFileOutcome outcome);
    // Where the NZB lists the file among the job's files.
    uint32_t fileIndex() const { return file_; }

  private:
    std::shared_ptr<NzbQueue> queue_;
    int64_t job_;
    uint32_t file_;
    bool ended_ = false;
};

// The temporary file of file `index` in a job's directory: ".nzbfile-<index>.gwpart", hidden
// from listings like every temporary file, and never swept away as a leftover, since the next
// start resumes it.
inline constexpr std::string_view kNzbTemporaryPrefix = ".nzbfile-";
std::string NzbTemporaryPath(const std::string& directory, uint32_t index);
bool IsNzbTemporaryName(std::string_view name);

}  // namespace gw
