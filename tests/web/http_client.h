// A plain-socket HTTP client for the web-server tests: raw request bytes out, the whole reply in
// until the server closes, every wait bounded. Written on POSIX sockets, not on the library the
// server uses.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gw::test {

// Every wait of these tests ends after this long, so that a fault fails instead of hanging.
inline constexpr auto kWaitBound = std::chrono::seconds(20);

struct HttpReply {
    int status = 0;                              // 0 when no status line came
    std::map<std::string, std::string> headers;  // names as sent
    std::string body;
    std::string raw;
    bool reset = false;  // the connection ended with a reset instead of an orderly close
};

// A connected socket to 127.0.0.1:port from the source address given; closed on destruction.
class HttpConnection {
  public:
    // receiveBuffer: when nonzero, the socket's receive buffer, fixed before it connects.
    explicit HttpConnection(uint16_t port, const char* source = "127.0.0.1", int receiveBuffer = 0);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void Send(const std::string& bytes);
    // Reads until the server closes (or kWaitBound passes without data) and parses the reply.
    HttpReply ReadReply();
    // True when the server closed (or reset) the connection within `bound` without sending.
    bool ClosedWithoutReply(std::chrono::milliseconds bound);
    // True when the server ends the connection (closes or resets it) within bound. Reads
    // nothing: what the server sent before stays to be read.
    bool EndedWithin(std::chrono::milliseconds bound);
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// "GET target HTTP/1.1" with the header lines a browser sends, from source.
std::string BrowserRequest(const std::string& target);

// The targets of the links in a page, in order ("href" in any letter case).
std::vector<std::string> LinkTargets(const std::string& html);

// One request and its whole reply.
HttpReply Exchange(uint16_t port, const std::string& request, const char* source = "127.0.0.1");
HttpReply Get(uint16_t port, const std::string& target, const char* source = "127.0.0.1");

}  // namespace gw::test
