#include "engine/server_read.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "engine/engine_state.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

using Clock = std::chrono::steady_clock;

// Short enough that a cancel request is seen promptly, long enough to cost nothing.
constexpr std::chrono::milliseconds kPollSlice{50};

struct CancelRequest {
    const std::atomic<int>* flag = nullptr;
    int value = 0;

    bool Pending() const { return flag != nullptr && flag->load(std::memory_order_relaxed) == value; }
};

thread_local CancelRequest cancel_request;

std::chrono::seconds ReadTimeout() {
    return std::chrono::seconds(LoadSwitch(Engine().readTimeoutSeconds));
}

// Waits until the connection has bytes to read (or an error or end to report): false when the
// server stayed silent for the read timeout, or through kCancelGrace after a cancel request.
bool AwaitData(BufferSocket& connection) {
    pollfd entry{static_cast<int>(connection.sock()), POLLIN, 0};
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + ReadTimeout();
    for (;;) {
        const int ready = ::poll(&entry, 1, static_cast<int>(kPollSlice.count()));
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        if (cancel_request.Pending() && now - start >= kCancelGrace) return false;
    }
}

}  // namespace

char* ReadServerLine(BufferSocket& connection, char* buffer, int length) {
    if (connection.Length() == 0 && !AwaitData(connection)) return nullptr;
    return connection.Gets(buffer, length);
}

void BoundReads(BufferSocket& connection) {
    timeval bound{};
    bound.tv_sec = static_cast<time_t>(ReadTimeout().count());
    setsockopt(static_cast<int>(connection.sock()), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
}

ScopedReadCancel::ScopedReadCancel(const std::atomic<int>& flag, int cancelValue) {
    cancel_request = {&flag, cancelValue};
}

ScopedReadCancel::~ScopedReadCancel() {
    cancel_request = {};
}

}  // namespace gw
