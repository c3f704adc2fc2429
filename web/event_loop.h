// An epoll set that one thread waits in, with a wake-up that any thread may send: the loop under
// the listener and under the sender. Watch, Change and Run belong to the loop's thread; Wake and
// Stop may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "web/unique_fd.h"

namespace gw::web {

class EventLoop {
  public:
    // How often, at least, Run calls the tick handler.
    static constexpr auto kTick = std::chrono::milliseconds(250);

    struct Handlers {
        std::function<void(int fd)> ready;  // fd has what it is watched for, or an error or end
        std::function<void()> woken;        // Wake was called
        std::function<void(std::chrono::steady_clock::time_point now)> tick;
    };

    // Throws std::system_error when the kernel refuses the epoll set or the wake-up.
    EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Level-triggered interest in events (EPOLLIN or EPOLLOUT) on fd; false when refused. A
    // closed fd leaves the set by itself.
    bool Watch(int fd, uint32_t events);
    void Change(int fd, uint32_t events);
    void Forget(int fd);

    // Until Stop: gives each event to the handlers. An fd may still be reported once after it
    // was forgotten or closed, so handlers look it up and must not wait.
    void Run(const Handlers& handlers);
    void Wake();
    void Stop();

  private:
    UniqueFd epoll_;
    UniqueFd wake_;  // eventfd
    std::atomic<bool> stopped_{false};
};

}  // namespace gw::web
