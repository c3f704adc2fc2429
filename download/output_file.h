// Output files of the download path. A file is written under a temporary name in its final
// directory ("." + final name + kTemporarySuffix), created new, and renamed to its final name
// only once it is complete, never over an existing file; an incomplete file is removed. So a
// file under its final name is always whole, even after a crash. Temporary files that a killed
// process left behind are removed from a directory the first time this process creates a file
// there.
//
// An OutputFile owns its descriptor and its temporary file and belongs to the one worker thread
// that writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gw {

inline constexpr std::string_view kTemporaryPrefix = ".";
inline constexpr std::string_view kTemporarySuffix = ".gwpart";

// The temporary name under which the file for `finalPath` is written.
std::string TemporaryPath(const std::string& finalPath);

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
    static OutputFile CreateNew(const std::string& path);
    // Creates the temporary file for `finalPath`, failing in the same way; it gets its final
    // name from Complete.
    static OutputFile CreateTemporary(const std::string& finalPath);

    bool IsOpen() const { return fd_ >= 0; }
    // Writes all bytes at the write position, which then moves past them; false when the file
    // system refused part of them. A new file's write position is 0.
    bool Write(const void* bytes, size_t count);
    // Where the next Write goes: parts of a file may arrive in any order.
    void MoveTo(uint64_t position) { position_ = position; }
    // Closes the file and gives a temporary file its final name. False when that fails, or
    // when something appeared under the final name meanwhile: the temporary file is then
    // removed.
    bool Complete();
    // Closes the file; a temporary file that was not completed is removed.
    void Discard();

  private:
    int fd_ = -1;
    uint64_t position_ = 0;
    std::string temporary_path_;
    std::string final_path_;
};

}  // namespace gw
