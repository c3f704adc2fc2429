/*
 * Wraps one level-triggered epoll set with an eventfd registered in it, so another thread can
 * interrupt epoll_wait. Run passes each ready fd to the ready handler, drains the eventfd and
 * calls woken, and after each wait calls tick once a tick interval has passed; Stop sets the flag
 * before waking, so the woken loop sees it.
 */
#include "web/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace gw::web {
namespace {

constexpr int kMaxEvents = 64;

bool Control(int epollFd, int operation, int fd, uint32_t events) {
    epoll_event event{};
    event.events = events;
    // Run tells the eventfd apart from the watched sockets by this fd.
    event.data.fd = fd;
    return epoll_ctl(epollFd, operation, fd, &event) == 0;
}

}  // namespace

EventLoop::EventLoop()
    : epoll_(epoll_create1(EPOLL_CLOEXEC)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!epoll_.valid() || !wake_.valid() || !Watch(wake_.get(), EPOLLIN))
        throw std::system_error(errno, std::system_category());
}

bool EventLoop::Watch(int fd, uint32_t events) {
    return Control(epoll_.get(), EPOLL_CTL_ADD, fd, events);
}

void EventLoop::Change(int fd, uint32_t events) {
    Control(epoll_.get(), EPOLL_CTL_MOD, fd, events);
}

void EventLoop::Forget(int fd) {
    Control(epoll_.get(), EPOLL_CTL_DEL, fd, 0);
}

void EventLoop::Run(const Handlers& handlers) {
    epoll_event events[kMaxEvents];
    auto nextTick = std::chrono::steady_clock::now();
    while (!stopped_.load(std::memory_order_acquire)) {
        const int timeout = static_cast<int>(kTick.count());
        int count = epoll_wait(epoll_.get(), events, kMaxEvents, timeout);
        // EINTR leaves count negative, so no event is handled but the tick check still runs.
        if (count < 0 && errno != EINTR) return;
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd != wake_.get()) {
                handlers.ready(fd);
                continue;
            }
            uint64_t wakes;
            // Reading the eventfd resets its counter to zero, so level triggering does not report
            // it again, and several Wake calls merge into one woken call.
            [[maybe_unused]] ssize_t ignored = ::read(wake_.get(), &wakes, sizeof wakes);
            if (stopped_.load(std::memory_order_acquire)) return;
            handlers.woken();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            handlers.tick(now);
            nextTick = now + kTick;
        }
    }
}

void EventLoop::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
}

void EventLoop::Stop() {
    stopped_.store(true, std::memory_order_release);
    Wake();
}

}  // namespace gw::web
