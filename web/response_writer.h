// Collects a response in one fixed buffer and sends it in as few writes as the size allows,
// so that a page of many short lines costs one or two sends instead of one per line.
// Used by one worker for one connection.
#pragma once

#include <cstddef>
#include <string_view>

class Socket;

namespace gw::web {

class ResponseWriter {
  public:
    static constexpr size_t kCapacity = 16384;

    explicit ResponseWriter(Socket& socket) : socket_(socket) {}
    ResponseWriter(const ResponseWriter&) = delete;
    ResponseWriter& operator=(const ResponseWriter&) = delete;

    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Append(std::string_view text);
    // Sends what is collected; throws Socket::WriteFail. flags go to every send (MSG_MORE when
    // a body follows by another path).
    void Flush(int flags = 0);
    Socket& socket() { return socket_; }

  private:
    Socket& socket_;
    char buffer_[kCapacity];
    size_t used_ = 0;
};

}  // namespace gw::web
