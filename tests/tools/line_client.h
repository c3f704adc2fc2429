// A plain-socket NNTP client for tests: raw bytes out, CR LF lines in, every read bounded by a
// receive time-out so no test can hang. Written on POSIX sockets, not on the library the server
// uses. One thread per client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::test {

class LineClient {
  public:
    explicit LineClient(uint16_t port);  // connects to 127.0.0.1; throws std::runtime_error
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    void Send(std::string_view bytes);  // as given, no line end added
    // One line without its CR LF; none at end of stream or time-out.
    std::optional<std::string> ReadLine();
    // Sends the line with CR LF and returns the status line ("" when none came).
    std::string Command(const std::string& line);
    // Data lines up to the "." line, as sent (still dot-stuffed); none if the stream ended first.
    std::optional<std::vector<std::string>> ReadBlock();
    // Everything until the server closes; none on time-out.
    std::optional<std::string> ReadToEnd();
    void Close();  // closes at once, unread replies and all

  private:
    bool Fill();

    int fd_ = -1;
    std::string buffer_;
};

}  // namespace gw::test
