// Subjects read from description files, kept per listed directory for as long as neither that
// directory nor its DSC directory changes, so that paging through a directory reads each
// description file once. Any thread may call every member.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace gw::web {

// What identifies a listed directory and tells whether it changed.
struct DirectoryState {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};              // the listed directory
    timespec descriptionsModified{};  // its DSC directory (zero when there is none)
    // False while a change may still be inside the file system's timestamp granularity, so
    // that a change in the same tick as a read is never hidden: nothing is cached then.
    bool settled = false;
};

// The state of the directory open at directoryFd.
DirectoryState StateOf(int directoryFd);

class SubjectCache {
  public:
    static constexpr size_t kMaxDirectories = 64;
    static constexpr size_t kMaxSubjectsPerDirectory = 4096;

    std::optional<std::string> Find(const DirectoryState& state, const std::string& name);
    void Store(const DirectoryState& state, const std::string& name, const std::string& subject);

  private:
    struct Directory {
        timespec modified{};
        timespec descriptionsModified{};
        std::unordered_map<std::string, std::string> subjects;
    };

    std::mutex mutex_;
    // Keyed by device and inode; guarded by mutex_.
    std::unordered_map<std::string, Directory> directories_;
};

}  // namespace gw::web
