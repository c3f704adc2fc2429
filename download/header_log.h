// The header log: one text line per parsed article header block, appended to a file that other
// processes may read and append to at the same time. Every line goes out in a single write on
// an O_APPEND descriptor, so lines of different workers and processes never interleave.
//
// Opened once and kept for the life of the process; Append may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace gw {

class HeaderLog {
  public:
    HeaderLog() = default;
    ~HeaderLog();
    HeaderLog(const HeaderLog&) = delete;
    HeaderLog& operator=(const HeaderLog&) = delete;

    // Opens (creating when missing) the file for appending. Returns false when it cannot be
    // opened; the log then drops its lines, and fileProblem() tells the user why.
    bool Open(const char* path);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& fileProblem() const { return fileProblem_; }

    // Writes the line exactly as given (the caller supplies the line end).
    void Append(std::string_view line) const;

  private:
    int fd_ = -1;
    std::string fileProblem_;
};

}  // namespace gw
