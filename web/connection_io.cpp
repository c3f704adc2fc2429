#include "web/connection_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "sockets/sockets.h"

namespace gw::web {
namespace {

// How long, and how much, a finished connection is drained before it is closed.
constexpr auto kDrainBound = std::chrono::seconds(2);
constexpr size_t kMaxDrainBytes = 1 << 20;
constexpr size_t kDrainChunk = 4096;

// True when the socket has input (or an end or error to report) before the deadline.
bool WaitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, POLLIN, 0};
        int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the read reports the failure
    }
}

}  // namespace

LineStatus ReadRequestLine(BufferSocket& socket, Clock::time_point deadline, std::string& line) {
    line.clear();
    while (line.size() < kMaxRequestLine) {
        // Only a buffer that is empty reads from the socket, and then only what is there.
        if (socket.Length() == 0 && !WaitReadable(static_cast<int>(socket.sock()), deadline)) {
            return LineStatus::TimedOut;
        }
        int c = socket.Getc();
        if (c < 0) return LineStatus::Closed;
        line.push_back(static_cast<char>(c));
        if (c == '\n') return LineStatus::Complete;
    }
    return LineStatus::TooLong;
}

void FinishConnection(BufferSocket& socket) {
    int fd = static_cast<int>(socket.sock());
    if (::shutdown(fd, SHUT_WR) != 0) return;
    const auto deadline = Clock::now() + kDrainBound;
    char scratch[kDrainChunk];
    size_t drained = 0;
    while (drained < kMaxDrainBytes && WaitReadable(fd, deadline)) {
        ssize_t count = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) return;
        if (count > 0) drained += static_cast<size_t>(count);
    }
}

}  // namespace gw::web
