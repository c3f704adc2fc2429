/*
 * Implements Socket, the owner of one descriptor, whose closing depends on owned_. It creates or
 * adopts a descriptor, moves ownership between objects and closes it, and wraps recv, send,
 * recvfrom and sendto with retry on EINTR. Reads and writes go through the TLS session when one is
 * attached. Failures throw the nested empty exception classes, while readok and writeok return -1
 * instead.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "sockets/sockets.h"
#include "sockets/system_calls.h"
#include "sockets/tls.h"

namespace {

using wirelib::DescriptorOf;
using wirelib::RetryInterrupted;

int OpenDescriptor(int type, int protocol, int family) {
    // SOCK_CLOEXEC keeps the descriptor from leaking into exec'd programs.
    return wirelib::KeepAboveStdio(::socket(family, type | SOCK_CLOEXEC, protocol));
}

// 1 when the handle is ready for events, 0 at time-out, -1 on error.
int WaitFor(unsigned int handle, short events, int seconds) {
    // poll skips a negative descriptor; "no socket" is an error, as for select.
    if (seconds < 0 || handle == 0) return -1;
    // INT_MAX / 1000 is 2147483 seconds, so the millisecond value always fits an int. For example,
    // 5 seconds become 5000 ms, and 0 only checks readiness.
    constexpr int kMaxSeconds = INT_MAX / 1000;
    pollfd entry{DescriptorOf(handle), events, 0};
    int timeoutMs = (seconds > kMaxSeconds ? kMaxSeconds : seconds) * 1000;
    int ready;
    do {
        ready = poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // POLLNVAL means the descriptor is closed. POLLERR or POLLHUP still count as ready, so the
    // next read or write reports the error.
    if (ready < 0 || (entry.revents & POLLNVAL)) return -1;
    return ready > 0 ? 1 : 0;
}

constexpr socklen_t kAddressLength = sizeof(sockaddr_in);

}  // namespace

Socket::Socket(int type, int protocol, int family)
    : protocol_(protocol), family_(family), type_(type), owned_(true) {
    int fd = OpenDescriptor(type, protocol, family);
    if (fd < 0) throw OpenFail();
    handle_ = static_cast<unsigned int>(fd);
}

// Handle 0 is never owned, so closing it is never attempted.
Socket::Socket(unsigned int handle) : owned_(handle != 0), handle_(handle) {}

// init_ is copied through SocketInit's copy constructor, which takes another start-up reference.
// The source keeps its handle value but stops owning it.
Socket::Socket(Socket&& other)
    : init_(other.init_),
      protocol_(other.protocol_),
      family_(other.family_),
      type_(other.type_),
      owned_(std::exchange(other.owned_, false)),
      handle_(other.handle_),
      tls_(std::move(other.tls_)) {}

Socket::Socket(Socket& other) : Socket(std::move(other)) {}

// Without the self-check, Close would close the handle about to be taken.
Socket& Socket::operator=(Socket&& other) {
    if (this == &other) return *this;
    Close();
    protocol_ = other.protocol_;
    family_ = other.family_;
    type_ = other.type_;
    owned_ = std::exchange(other.owned_, false);
    handle_ = other.handle_;
    tls_ = std::move(other.tls_);
    return *this;
}

Socket& Socket::operator=(Socket& other) {
    return *this = std::move(other);
}

// The TLS session is destroyed while its descriptor is still open.
Socket::~Socket() {
    tls_.reset();
    if (owned_ && handle_ != 0) ::close(static_cast<int>(handle_));
}

void Socket::Close() {
    // handle_ is cleared first, so even when close throws, the object no longer refers to the old
    // descriptor.
    unsigned int handle = handle_;
    handle_ = 0;
    tls_.reset();
    if (!owned_ || handle == 0) return;
    // Linux releases the descriptor even when close reports EINTR: never close it twice.
    if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) throw CloseFail();
}

// An object made by the adopting constructor has type, protocol and family 0, so the reopen uses
// those values. On failure the handle is 0, and nothing is thrown.
void Socket::Reopen() {
    Close();
    int fd = OpenDescriptor(type_, protocol_, family_);
    handle_ = fd < 0 ? 0 : static_cast<unsigned int>(fd);
}

void Socket::BufferSize(uint32_t receive, uint32_t send) {
    for (auto [option, size] : {std::pair{SO_RCVBUF, receive}, std::pair{SO_SNDBUF, send}}) {
        // A size of 0 leaves that buffer at its current value.
        if (size == 0) continue;
        int value = static_cast<int>(size);
        if (setsockopt(DescriptorOf(handle_), SOL_SOCKET, option, &value, sizeof value) != 0) {
            throw OptionFail();
        }
    }
}

// handle_ keeps its value, so sock() still reports it.
unsigned int Socket::release() {
    owned_ = false;
    return handle_;
}

int Socket::read(char* buf, int len, int flags) {
    if (len < 0) throw ReadFail();
    // With TLS, flags are not used.
    if (tls_) return tls_->Read(buf, len);
    ssize_t count =
        RetryInterrupted([&] { return ::recv(DescriptorOf(handle_), buf, len, flags); });
    if (count < 0) throw ReadFail();
    return static_cast<int>(count);
}

int Socket::write(const char* buf, int len, int flags) {
    if (len < 0) throw WriteFail();
    if (tls_) return tls_->Write(buf, len);
    ssize_t count = RetryInterrupted(
        [&] { return ::send(DescriptorOf(handle_), buf, len, flags | MSG_NOSIGNAL); });
    if (count < 0) throw WriteFail();
    return static_cast<int>(count);
}

int Socket::recvfrom(char* buf, int len, sockaddr* from, int flags) {
    if (len < 0) throw ReadFail();
    // from must have room for a sockaddr_in.
    socklen_t length = kAddressLength;
    ssize_t count = RetryInterrupted(
        [&] { return ::recvfrom(DescriptorOf(handle_), buf, len, flags, from, &length); });
    if (count < 0) throw ReadFail();
    return static_cast<int>(count);
}

int Socket::sendto(const char* buf, int len, const sockaddr* to, int flags) {
    if (len < 0) throw WriteFail();
    ssize_t count = RetryInterrupted([&] {
        return ::sendto(DescriptorOf(handle_), buf, len, flags | MSG_NOSIGNAL, to, kAddressLength);
    });
    if (count < 0) throw WriteFail();
    return static_cast<int>(count);
}

int Socket::readok(int seconds) {
    // Bytes the TLS session already holds make the socket readable without consulting poll.
    if (tls_ && tls_->Pending()) return 1;
    return WaitFor(handle_, POLLIN, seconds);
}

int Socket::writeok(int seconds) {
    return WaitFor(handle_, POLLOUT, seconds);
}
