// Output files of the download path: created new (never over an existing file), written while
// the download goes on, and removed again when the download fails.
//
// An OutputFile owns its descriptor and belongs to the one worker thread that writes it; a
// worker's slot names the file it is writing, so that a failed download removes that file only.
#pragma once

#include <cstddef>
#include <string>

namespace gw {

struct DownloadContext;
struct WorkerSlot;

// Size of the output-path buffer that onFile fills.
inline constexpr size_t kOutputPathSize = 512;

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile() { Close(); }
    OutputFile(OutputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file; fails (an unopened OutputFile) when anything exists at the path, a
    // dangling symbolic link included.
    static OutputFile CreateNew(const std::string& path);

    bool IsOpen() const { return fd_ >= 0; }
    // Writes all bytes; false when the file system refused part of them.
    bool Write(const void* bytes, size_t count);
    void Close();

  private:
    int fd_ = -1;
};

// Asks onFile for the output path of the slot's current attachment and creates that file. An
// unopened file when onFile refuses (or is not installed) or the file cannot be created (code 6
// reported); the slot's output path is then empty, so a later clean-up deletes nothing.
OutputFile CreateOutputFile(WorkerSlot& slot, const DownloadContext& context);

}  // namespace gw
