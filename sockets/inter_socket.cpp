/*
 * Wraps an IPv4 socket. The constructors create it and, given an address, call Bind, which records
 * the type in boundType_ and clears listening_. Each ConnectTo builds a SockAddress and calls
 * Connect. Connect goes through the SOCKS firewall when one is active, and otherwise tries each
 * resolved address in turn. Listen and ListenAccept use listening_ so that listen runs once. Name
 * queries and RecvFrom throw WinsockError with errno on failure.
 */
#include <arpa/inet.h>

#include <utility>

#include "sockets/sockets.h"
#include "sockets/socks_firewall.h"
#include "sockets/system_calls.h"
#include "sockets/winsock_errors.h"

namespace {

using wirelib::ConnectOnce;
using wirelib::DescriptorOf;
using wirelib::RetryInterrupted;

constexpr socklen_t kAddressLength = sizeof(sockaddr_in);

// A second bind of a socket fails, so a datagram socket that is already bound keeps its port.
bool HasLocalPort(int fd) {
    // getsockname on a socket that was never bound reports port 0, so a nonzero port shows an
    // earlier bind.
    sockaddr_in local{};
    socklen_t length = kAddressLength;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
           local.sin_port != 0;
}

}  // namespace

InterSocket::InterSocket() = default;

InterSocket::InterSocket(int type) : Socket(type, 0, AF_INET) {}

InterSocket::InterSocket(unsigned int handle) : Socket(handle) {}

InterSocket::InterSocket(const char* host, unsigned short port, int type)
    : Socket(type, 0, AF_INET) {
    Bind(type, SockAddress(host, port, AF_INET));
}

InterSocket::InterSocket(uint32_t ip, unsigned short port, int type) : Socket(type, 0, AF_INET) {
    Bind(type, SockAddress(ip, port, AF_INET));
}

InterSocket::InterSocket(const char* host, const char* service, int type)
    : Socket(type, 0, AF_INET) {
    // The service is resolved for the tcp protocol whatever type is.
    Bind(type, SockAddress(host, service, "tcp"));
}

InterSocket::InterSocket(const SockAddress& local, int type) : Socket(type, 0, AF_INET) {
    Bind(type, local);
}

// The descriptor moves through Socket; both flags are copied from other.
InterSocket::InterSocket(InterSocket&& other)
    : Socket(std::move(other)), listening_(other.listening_), boundType_(other.boundType_) {}

InterSocket::InterSocket(InterSocket& other) : InterSocket(std::move(other)) {}

InterSocket& InterSocket::operator=(InterSocket&& other) {
    Socket::operator=(std::move(other));
    listening_ = other.listening_;
    boundType_ = other.boundType_;
    return *this;
}

InterSocket& InterSocket::operator=(InterSocket& other) {
    return *this = std::move(other);
}

InterSocket::~InterSocket() = default;

void InterSocket::ConnectTo(const char* host, unsigned short port) {
    Connect(boundType_, SockAddress(host, port, AF_INET));
}

void InterSocket::ConnectTo(uint32_t ip, unsigned short port) {
    Connect(boundType_, SockAddress(ip, port, AF_INET));
}

void InterSocket::ConnectTo(const char* host, const char* service) {
    Connect(boundType_, SockAddress(host, service, "tcp"));
}

void InterSocket::ConnectTo(const sockaddr_in& a) {
    // sockaddr_in fields are in network byte order and SockAddress takes host order, so both are
    // converted.
    Connect(boundType_, SockAddress(ntohl(a.sin_addr.s_addr), ntohs(a.sin_port), AF_INET));
}

void InterSocket::ConnectTo(const SockAddress& a) {
    Connect(boundType_, a);
}

void InterSocket::Listen(int backlog) {
    if (listening_) return;
    // Only stream sockets call listen; a datagram socket is just marked. A failed listen leaves
    // listening_ unset, so a later call tries again.
    if (boundType_ == SOCK_STREAM && ::listen(DescriptorOf(handle_), backlog) != 0) {
        throw ListenFail();
    }
    listening_ = 1;
}

unsigned int InterSocket::Accept() {
    return ListenAccept(kDefaultBacklog);
}

unsigned int InterSocket::ListenAccept(int backlog) {
    uint32_t peerAddress = 0;
    return ListenAccept(backlog, &peerAddress);
}

unsigned int InterSocket::ListenAccept(int backlog, uint32_t* peerAddress) {
    // The backlog counts only on the first call; once listening, later calls go straight to
    // accept.
    if (!listening_) Listen(backlog);
    sockaddr_in peer{};
    socklen_t length = kAddressLength;
    int fd = RetryInterrupted([&] {
        return accept4(DescriptorOf(handle_), reinterpret_cast<sockaddr*>(&peer), &length,
                       SOCK_CLOEXEC);
    });
    fd = wirelib::KeepAboveStdio(fd);
    if (fd < 0) throw AcceptFail();
    *peerAddress = peer.sin_family == AF_INET ? peer.sin_addr.s_addr : 0;
    return static_cast<unsigned int>(fd);
}

int InterSocket::LocalName(sockaddr* out, int len) {
    socklen_t length = static_cast<socklen_t>(len);
    if (getsockname(DescriptorOf(handle_), out, &length) != 0) throw wirelib::WinsockError(errno);
    return 0;
}

int InterSocket::RemoteName(sockaddr* out, int len) {
    socklen_t length = static_cast<socklen_t>(len);
    if (getpeername(DescriptorOf(handle_), out, &length) != 0) throw wirelib::WinsockError(errno);
    return 0;
}

int InterSocket::SendTo(const char* buf, int len, const SockAddress& to) {
    sockaddr target = to.Addr(0);
    return sendto(buf, len, &target, 0);
}

int InterSocket::RecvFrom(char* buf, int len, SockAddress& from) {
    sockaddr_in sender{};
    socklen_t length = kAddressLength;
    // A negative len fails with EINVAL without calling recvfrom.
    ssize_t count = len < 0 ? -1 : RetryInterrupted([&] {
        return ::recvfrom(DescriptorOf(handle_), buf, len, 0, reinterpret_cast<sockaddr*>(&sender),
                          &length);
    });
    if (count < 0) throw wirelib::WinsockError(len < 0 ? EINVAL : errno);
    // The sender's address and port are converted to the host order SockAddress takes.
    from = SockAddress(ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port), AF_INET);
    return static_cast<int>(count);
}

void InterSocket::Bind(int type, const SockAddress& address) {
    listening_ = 0;
    boundType_ = type;
    // A stream socket asked for port 0 is not bound at all, so connect or listen chooses its port
    // later. A datagram socket is always bound, and port 0 then takes any free port.
    if (type != SOCK_DGRAM && address.port() == 0) return;
    int fd = DescriptorOf(handle_);
    if (type == SOCK_STREAM) {
        // Lets a server that was just stopped bind its port again while old connections wait
        // out TIME_WAIT; Linux still refuses a second live listener on the port.
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    // Only the first address of the SockAddress is bound.
    sockaddr_in local = address.SockAddr(0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), kAddressLength) != 0) {
        throw BindFail();
    }
}

void InterSocket::Connect(int type, const SockAddress& address) {
    // With a firewall route active, the direct path below, datagram bind included, is skipped.
    if (std::optional<wirelib::FirewallRoute> route = wirelib::ActiveFirewall()) {
        ConnectThroughFirewall(type, address, *route);
        return;
    }
    // An unbound datagram socket is bound to any address and a free port before connecting; one
    // already bound keeps its port.
    if (type == SOCK_DGRAM && !HasLocalPort(DescriptorOf(handle_))) {
        Bind(type, SockAddress(INADDR_ANY, 0, AF_INET));
    }
    int error = 0;
    // Each resolved address is tried in turn. POSIX leaves a socket whose connect failed in an
    // unspecified state, so Reopen gives a fresh one after each failure. error keeps the last
    // attempt's reason.
    for (int i = 0; i < address.AddressCount(); ++i) {
        if (ConnectOnce(DescriptorOf(handle_), address.SockAddr(i), error)) return;
        Reopen();
    }
    // With no addresses, error stays 0 and ConnectFail is thrown.
    ThrowConnectError(error);
}

void InterSocket::ThrowConnectError(int error) {
    // Only a timeout and a refusal get their own exception types; every other errno becomes
    // ConnectFail.
    if (error == ETIMEDOUT) throw ConnectTimedOut();
    if (error == ECONNREFUSED) throw ConnectRefused();
    throw ConnectFail();
}
