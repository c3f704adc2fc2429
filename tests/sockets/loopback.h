// Loopback helpers for the socket tests: a listener on 127.0.0.1 with a port the system chose,
// a connected pair whose far end is a plain descriptor the test drives, and descriptor counts.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

#include "sockets/sockets.h"

namespace gw::test {

// Every wait in these tests ends after this long, so that a fault fails instead of hanging.
inline constexpr int kWaitSeconds = 10;

class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

inline void SetReceiveTimeout(int fd) {
    timeval bound{kWaitSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
}

inline sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

class LoopbackListener {
  public:
    LoopbackListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_.get(), 16) != 0 ||
            getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
    }

    unsigned short port() const { return port_; }
    int fd() const { return fd_.get(); }

    UniqueFd Accept() {
        pollfd entry{fd_.get(), POLLIN, 0};
        if (poll(&entry, 1, kWaitSeconds * 1000) != 1) throw std::runtime_error("no connection");
        UniqueFd peer(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        SetReceiveTimeout(peer.get());
        return peer;
    }

  private:
    UniqueFd fd_;
    unsigned short port_ = 0;
};

// Two plain descriptors connected to each other through the listener.
inline std::pair<UniqueFd, UniqueFd> LoopbackPair(LoopbackListener& listener) {
    UniqueFd near(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = Loopback(listener.port());
    if (connect(near.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to 127.0.0.1");
    }
    return {std::move(near), listener.Accept()};
}

// A spelling of "localhost" that this process has not used before: the host-name cache
// compares names case-sensitively, the hosts file does not.
inline std::string FreshLocalhostSpelling() {
    static std::atomic<unsigned> next{1};
    unsigned variant = next++;
    std::string name = "localhost";
    for (size_t i = 0; i < name.size(); ++i) {
        if (variant & (1u << i)) name[i] = static_cast<char>(name[i] - 'a' + 'A');
    }
    return name;
}

// A port on 127.0.0.1 where nothing listens (it did a moment ago).
inline unsigned short ClosedPort() {
    return LoopbackListener().port();
}

// Reads from fd until the peer closes or kWaitSeconds pass without data.
inline std::string ReadToEnd(int fd) {
    SetReceiveTimeout(fd);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;) text.append(chunk, n);
    return text;
}

inline void SendAll(int fd, const std::string& text) {
    for (size_t sent = 0; sent < text.size();) {
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        sent += static_cast<size_t>(n);
    }
}

// Closes fd with a reset instead of an orderly close.
inline void Reset(UniqueFd& fd) {
    linger abort{1, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    fd.reset();
}

inline int OpenDescriptorCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

// A BufferSocket connected to a plain descriptor on the far end, which the test drives.
struct ConnectedPair {
    ConnectedPair() : client(SOCK_STREAM) {
        client.ConnectTo("127.0.0.1", listener.port());
        SetReceiveTimeout(static_cast<int>(client.sock()));
        peer = listener.Accept();
    }

    // The far end sends text and closes: the client sees a stream that ends.
    void SendAndClose(const std::string& text) {
        SendAll(peer.get(), text);
        peer.reset();
    }

    LoopbackListener listener;
    BufferSocket client;
    UniqueFd peer;
};

}  // namespace gw::test
