// The listening socket and the connections that have not sent a whole request line yet. A
// connection is handed on only once its line is complete (or too long), so a client that sends
// nothing, or a byte at a time, never holds a worker; one whose line is not complete within
// kRequestLineBound of its accept is closed. ConnectionLimits bounds the connections held, in
// all and per client address: at a bound, the oldest idle connection (one without a complete
// request line; of that address when the address's bound is reached) is closed to make room,
// and only when there is none is the new connection closed instead.
// Construction and Run belong to the listener's owner and its thread; Stop may be called from
// any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>

#include "sockets/sockets.h"
#include "web/connection_limits.h"
#include "web/connection_queue.h"
#include "web/event_loop.h"

namespace gw::web {

inline constexpr auto kRequestLineBound = std::chrono::seconds(10);

class Listener {
  public:
    // Thrown by the constructor with the reason (an errno value).
    struct Failure {
        int error;
    };

    static constexpr int kBacklog = 200;

    // Binds to address (IPv4, network byte order) and port (0: one the system picks) and
    // listens. Also throws std::system_error when the kernel refuses the event loop.
    Listener(uint32_t address, unsigned short port, ConnectionLimits& limits);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    unsigned short Port() const { return port_; }

    // Until Stop: accepts, reads each connection's request line, and hands the connection to
    // ready once the line is complete or too long.
    void Run(const std::function<void(WaitingConnection)>& ready);
    void Stop() { loop_.Stop(); }

  private:
    struct Idle {
        WaitingConnection connection;
        Clock::time_point deadline;
    };

    void AcceptWaiting();
    // Counts the new connection under the bounds, making room when needed; false when there was
    // no idle connection to close for it.
    bool MakeRoom(uint32_t address);
    // Closes the oldest idle connection, of address when given; false when there is none.
    bool CloseOldestIdle(std::optional<uint32_t> address);
    // Hands the connection on when its line is complete or too long, keeps it while the line is
    // incomplete, and closes it when the client closed first.
    void Dispatch(WaitingConnection connection, LineStatus status);
    void ReadMore(int fd);
    void CloseExpired(Clock::time_point now);

    InterSocket socket_;
    unsigned short port_ = 0;
    ConnectionLimits& limits_;
    EventLoop loop_;
    std::function<void(WaitingConnection)> ready_;
    // The listener's thread only: idle connections, oldest first, and where each is in the list.
    std::list<Idle> idle_;
    std::unordered_map<int, std::list<Idle>::iterator> idleByFd_;
};

}  // namespace gw::web
