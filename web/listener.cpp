/*
 * Accepts connections on a non-blocking socket watched by its own event loop and keeps each one
 * idle until its request line is complete. AcceptWaiting drains the backlog, has MakeRoom count
 * each connection under ConnectionLimits, reads what has already arrived and passes it to
 * Dispatch. ReadMore continues on readable idle fds, and CloseExpired drops those past their
 * deadline on each tick. Idle connections sit in a list in arrival order with a map from fd to
 * list position.
 */
#include "web/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "web/web_timing.h"

namespace gw::web {
namespace {

constexpr auto kAcceptBackoff = std::chrono::milliseconds(20);

// Accepted connections inherit it from the listening socket: a worker's blocking send that makes
// no progress for the send bound fails, which closes the connection.
void BoundSends(int fd) {
    const auto bound =
        std::chrono::duration_cast<std::chrono::microseconds>(CurrentWebTiming().sendBound);
    // The bound split into seconds and microseconds: 2.5 seconds is {2, 500000}.
    timeval limit{static_cast<time_t>(bound.count() / 1000000),
                  static_cast<suseconds_t>(bound.count() % 1000000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

Listener::Listener(uint32_t address, unsigned short port, ConnectionLimits& limits)
    : socket_(SOCK_STREAM), limits_(limits) {
    const int fd = static_cast<int>(socket_.sock());
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    BoundSends(fd);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    socklen_t length = sizeof local;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), length) != 0 || listen(fd, kBacklog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
        throw Failure{errno};
    }
    socket_.Listen(kBacklog);
    port_ = ntohs(local.sin_port);
    if (!loop_.Watch(fd, EPOLLIN)) throw Failure{errno};
}

void Listener::Run(const std::function<void(WaitingConnection)>& ready) {
    ready_ = ready;
    const int listenFd = static_cast<int>(socket_.sock());
    loop_.Run({.ready =
                   [this, listenFd](int fd) {
                       if (fd == listenFd) {
                           AcceptWaiting();
                       } else {
                           ReadMore(fd);
                       }
                   },
               .woken = [] {},
               .tick = [this](Clock::time_point now) { CloseExpired(now); }});
}

void Listener::AcceptWaiting() {
    // Accepts until the non-blocking accept fails, taking every pending connection in one event.
    for (;;) {
        int fd;
        uint32_t address = 0;
        try {
            fd = static_cast<int>(socket_.ListenAccept(kBacklog, &address));
        } catch (const InterSocket::AcceptFail&) {
            // Out of descriptors, for example: the connection stays in the backlog; try later
            // instead of spinning.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                std::this_thread::sleep_for(kAcceptBackoff);
            return;
        }
        // A connection with no room is closed unread, and the loop goes on to the next pending
        // one.
        if (!MakeRoom(address)) {
            ::close(fd);
            continue;
        }
        // Most clients send their request line with the connection: read it at once.
        WaitingConnection connection{HeldConnection(fd, address, limits_), {}};
        const LineStatus status = connection.request.ReadAvailable(fd);
        Dispatch(std::move(connection), status);
    }
}

bool Listener::MakeRoom(uint32_t address) {
    for (;;) {
        switch (limits_.TryHold(address)) {
            case ConnectionLimits::Verdict::Held:
                return true;
            case ConnectionLimits::Verdict::AddressFull:
                // Closing an idle connection destroys its HeldConnection, which gives its place
                // back, so the next TryHold may pass; each round removes one idle connection, so
                // the loop ends.
                if (!CloseOldestIdle(address)) return false;
                break;
            case ConnectionLimits::Verdict::AllFull:
                if (!CloseOldestIdle(std::nullopt)) return false;
                break;
        }
    }
}

bool Listener::CloseOldestIdle(std::optional<uint32_t> address) {
    auto oldest = std::find_if(idle_.begin(), idle_.end(), [&](const Idle& idle) {
        return !address || idle.connection.held.address() == *address;
    });
    if (oldest == idle_.end()) return false;
    // The closed fd leaves the epoll set by itself; a late event for it finds no map entry in
    // ReadMore.
    idleByFd_.erase(oldest->connection.held.fd());
    idle_.erase(oldest);
    return true;
}

void Listener::Dispatch(WaitingConnection connection, LineStatus status) {
    // Returning destroys the connection, which closes the socket and gives its place back.
    if (status == LineStatus::Closed) return;
    if (status != LineStatus::Incomplete) {
        ready_(std::move(connection));
        return;
    }
    const int fd = connection.held.fd();
    // If the fd cannot be watched, the connection is dropped here rather than kept without events.
    if (!loop_.Watch(fd, EPOLLIN)) return;
    // The deadline is set once, at the first dispatch right after accept, and a connection is
    // never put back, so the list stays in deadline order.
    idle_.push_back({std::move(connection), Clock::now() + kRequestLineBound});
    idleByFd_.emplace(fd, std::prev(idle_.end()));
}

void Listener::ReadMore(int fd) {
    auto found = idleByFd_.find(fd);
    if (found == idleByFd_.end()) return;
    const auto idle = found->second;
    const LineStatus status = idle->connection.request.ReadAvailable(fd);
    if (status == LineStatus::Incomplete) return;
    // Forgotten before it is handed on, so the loop no longer reports the fd once a worker owns
    // it.
    loop_.Forget(fd);
    WaitingConnection connection = std::move(idle->connection);
    idleByFd_.erase(found);
    idle_.erase(idle);
    Dispatch(std::move(connection), status);
}

void Listener::CloseExpired(Clock::time_point now) {
    // Every connection has the same bound from its accept on, so the list is in deadline order.
    while (!idle_.empty() && idle_.front().deadline <= now) {
        idleByFd_.erase(idle_.front().connection.held.fd());
        idle_.pop_front();
    }
}

}  // namespace gw::web
