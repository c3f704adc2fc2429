// Reading a connection's request line without waiting: the listener reads what each client has
// sent whenever more arrives, and hands the connection on once the line is complete. Used by one
// thread at a time for one connection.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace gw::web {

using Clock = std::chrono::steady_clock;

// Longest request line, its line feed included.
inline constexpr size_t kMaxRequestLine = 1024;

enum class LineStatus { Incomplete, Complete, Closed, TooLong };

// What a client sent first: its request line and what followed it in the same reads, at most
// kMaxRequestLine bytes in all.
class RequestStart {
  public:
    // Reads what the socket holds now. Closed: the client closed, or the read failed, before the
    // line end; TooLong: kMaxRequestLine bytes came without a line feed.
    LineStatus ReadAvailable(int fd);

    // The line with its line feed, or the kMaxRequestLine bytes of one too long.
    std::string_view line() const { return std::string_view(bytes_).substr(0, lineLength_); }
    bool tooLong() const { return tooLong_; }
    // What came after the line feed: the first of the header lines.
    std::string_view rest() const { return std::string_view(bytes_).substr(lineLength_); }

  private:
    std::string bytes_;
    size_t lineLength_ = 0;  // 0 until the line is complete or too long
    bool tooLong_ = false;
};

}  // namespace gw::web
