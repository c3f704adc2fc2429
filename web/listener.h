// The listening socket and the connections that have not sent anything yet. A connection is
// handed on only once its first bytes (or its end) arrive, so a client that connects and sends
// nothing never holds a worker; one that stays silent for kRequestLineBound is closed.
// Construction and Run belong to the listener's owner and its thread; Stop may be called from
// any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "sockets/sockets.h"
#include "web/connection_io.h"
#include "web/connection_queue.h"
#include "web/unique_fd.h"

namespace gw::web {

inline constexpr auto kRequestLineBound = std::chrono::seconds(10);

class Listener {
  public:
    // Thrown by the constructor with the reason (an errno value).
    struct Failure {
        int error;
    };

    static constexpr int kBacklog = 200;
    // Connections held at once while they have sent nothing; more are closed at once.
    static constexpr size_t kMaxSilent = 512;

    // Binds to address (IPv4, network byte order) and port (0: one the system picks) and
    // listens.
    Listener(uint32_t address, unsigned short port);
    ~Listener();  // closes the connections still held
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    unsigned short Port() const { return port_; }

    // Until Stop: accepts, waits for each connection's first bytes, and hands it to ready,
    // which takes ownership of the handle.
    void Run(const std::function<void(WaitingConnection)>& ready);
    void Stop();

  private:
    void AcceptWaiting();
    void Hold(int fd);
    void HandOn(int fd, const std::function<void(WaitingConnection)>& ready);
    void CloseSilent(Clock::time_point now);

    InterSocket socket_;
    unsigned short port_ = 0;
    UniqueFd epoll_;
    UniqueFd wake_;                                      // eventfd: Stop was called
    std::unordered_map<int, Clock::time_point> silent_;  // fd -> deadline; listener thread only
};

}  // namespace gw::web
