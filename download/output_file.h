// Output files of the download path. A file is written under a temporary name in its final
// directory ("." + final name + kTemporarySuffix), created new, and renamed to its final name
// only once it is complete, never over an existing file; an incomplete file is removed. So a
// file under its final name is always whole, even after a crash. Temporary files that a killed
// process left behind are removed from a directory the first time a LeftoverSweep sees a file
// created there (one sweep per engine), except those of NZB jobs, which a later run resumes.
//
// An OutputFile owns its descriptor and its temporary file and belongs to the one worker thread
// that writes it. Every file operation goes through the Env it was created with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

#include "platform/thread_annotations.h"

namespace gw {

class Env;

inline constexpr std::string_view kTemporaryPrefix = ".";
inline constexpr std::string_view kTemporarySuffix = ".gwpart";

// The temporary name under which the file for `finalPath` is written.
std::string TemporaryPath(const std::string& finalPath);

// The directories already cleared of leftovers; shared by every worker of an engine.
class LeftoverSweep {
  public:
    // Removes the temporary files a killed process left in `directory`, the first time only.
    // Files of this engine are created there only after the sweep (the lock is held across
    // it), so none of them is ever taken for a leftover.
    void RemoveLeftoversOnce(const std::string& directory);

  private:
    Mutex mutex_;
    std::set<std::pair<dev_t, ino_t>> swept_ GUARDED_BY(mutex_);
};

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile() { Discard(); }
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file in place; fails (an unopened OutputFile) when anything exists at the
    // path, a dangling symbolic link included. Discarding it only closes it.
    static OutputFile CreateNew(const std::string& path, Env& env);
    // Creates the temporary file for `finalPath`, failing in the same way, after the sweep of its
    // directory; it gets its final name from Complete.
    static OutputFile CreateTemporary(const std::string& finalPath, Env& env, LeftoverSweep& sweep);
    // Opens (or creates) a temporary file that outlives the process: an interrupted download
    // goes on in it later. Its final name is set once known; Keep closes it and leaves it.
    static OutputFile OpenResumable(const std::string& temporaryPath, Env& env);

    bool IsOpen() const { return fd_ >= 0; }
    // Writes all bytes at the write position, which then moves past them; false when the file
    // system refused part of them. A new file's write position is 0.
    bool Write(const void* bytes, size_t count);
    // Where the next Write goes: parts of a file may arrive in any order.
    void MoveTo(uint64_t position) { position_ = position; }
    // Gives the file its size; bytes never written read as zeros (and take no room on disk).
    bool Resize(uint64_t size);
    void SetFinalPath(const std::string& finalPath) { final_path_ = finalPath; }
    // Closes a resumable file and leaves it where it is, to be opened again.
    void Keep();
    // Closes the file and gives a temporary file its final name. False when that fails, or
    // when something appeared under the final name meanwhile: the temporary file is then
    // removed.
    bool Complete();
    // Closes the file; a temporary file that was not completed is removed.
    void Discard();

  private:
    Env* env_ = nullptr;  // set while open
    int fd_ = -1;
    uint64_t position_ = 0;
    std::string temporary_path_;
    std::string final_path_;
};

}  // namespace gw
