#include "web/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <thread>

namespace gw::web {
namespace {

constexpr int kMaxEvents = 64;
constexpr int kSweepMs = 250;  // how often silent connections are checked against their bound
constexpr auto kAcceptBackoff = std::chrono::milliseconds(20);

void Watch(int epollFd, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) != 0) throw Listener::Failure{errno};
}

}  // namespace

Listener::Listener(uint32_t address, unsigned short port)
    : socket_(SOCK_STREAM),
      epoll_(epoll_create1(EPOLL_CLOEXEC)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!epoll_.valid() || !wake_.valid()) throw Failure{errno};
    const int fd = static_cast<int>(socket_.sock());
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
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
    Watch(epoll_.get(), fd);
    Watch(epoll_.get(), wake_.get());
}

Listener::~Listener() {
    for (const auto& [fd, deadline] : silent_) ::close(fd);
}

void Listener::Run(const std::function<void(WaitingConnection)>& ready) {
    const int listenFd = static_cast<int>(socket_.sock());
    epoll_event events[kMaxEvents];
    auto nextSweep = Clock::now();
    for (;;) {
        int count = epoll_wait(epoll_.get(), events, kMaxEvents, kSweepMs);
        if (count < 0 && errno != EINTR) return;
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_.get()) return;
            if (fd == listenFd) {
                AcceptWaiting();
            } else {
                HandOn(fd, ready);
            }
        }
        const auto now = Clock::now();
        if (now >= nextSweep) {
            CloseSilent(now);
            nextSweep = now + std::chrono::milliseconds(kSweepMs);
        }
    }
}

void Listener::Stop() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
}

void Listener::AcceptWaiting() {
    for (;;) {
        int fd;
        try {
            fd = static_cast<int>(socket_.ListenAccept(kBacklog));
        } catch (const InterSocket::AcceptFail&) {
            // Out of descriptors, for example: the connection stays in the backlog; try later
            // instead of spinning.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                std::this_thread::sleep_for(kAcceptBackoff);
            return;
        }
        Hold(fd);
    }
}

void Listener::Hold(int fd) {
    if (silent_.size() >= kMaxSilent) {
        ::close(fd);
        return;
    }
    try {
        Watch(epoll_.get(), fd);
    } catch (const Failure&) {
        ::close(fd);
        return;
    }
    silent_.emplace(fd, Clock::now() + kRequestLineBound);
}

void Listener::HandOn(int fd, const std::function<void(WaitingConnection)>& ready) {
    auto held = silent_.find(fd);
    if (held == silent_.end()) return;
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    WaitingConnection connection{static_cast<unsigned int>(fd), held->second};
    silent_.erase(held);
    ready(connection);
}

void Listener::CloseSilent(Clock::time_point now) {
    for (auto it = silent_.begin(); it != silent_.end();) {
        if (it->second <= now) {
            epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->first, nullptr);
            ::close(it->first);
            it = silent_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace gw::web
