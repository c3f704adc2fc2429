// The command log of the test news server: every command line a client sends, appended to a
// file as "<connection>\t<line>\n" with the connection's serial number. Each line goes out in one
// write, so a test can read the file while the server runs, and no line is lost when a client
// or the server is killed. Thread-safe.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/thread_annotations.h"

namespace gw::testnews {

class CommandLog {
  public:
    // Opens the file for appending, creating it; throws std::runtime_error when it cannot.
    explicit CommandLog(const std::filesystem::path& file);
    ~CommandLog();
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;

    // A failed write is dropped: the log must never take a session down.
    void Append(int connection_id, std::string_view line) EXCLUDES(mutex_);

  private:
    Mutex mutex_;  // one line at a time, so that a short write never interleaves with another
    const int fd_;
};

}  // namespace gw::testnews
