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

// True when the socket has input (or an end or error to report) before the deadline; input
// that is already there counts also after it.
bool WaitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry{fd, POLLIN, 0};
        int ready = poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the read reports the failure
        if (ready == 0 && left.count() <= 0) return false;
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

// Finds the empty line that ends the request's header lines, which were never read.
class HeaderEndFinder {
  public:
    bool Feed(const char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (bytes[i] == '\n') {
                if (lineLength_ == 0) return true;
                lineLength_ = 0;
            } else if (bytes[i] != '\r') {
                ++lineLength_;
            }
        }
        return false;
    }

  private:
    size_t lineLength_ = 0;  // the request line has just ended
};

void FinishConnection(BufferSocket& socket) {
    int fd = static_cast<int>(socket.sock());
    if (::shutdown(fd, SHUT_WR) != 0) return;
    // Whatever the client sends up to the end of its header lines is read and dropped: once it
    // has sent that, it sends nothing more, and the close can no longer cause a reset.
    HeaderEndFinder headerEnd;
    char scratch[kDrainChunk];
    while (socket.Length() > 0) {
        int count = socket.Read(scratch, sizeof scratch);
        if (count > 0 && headerEnd.Feed(scratch, static_cast<size_t>(count))) return;
    }
    const auto deadline = Clock::now() + kDrainBound;
    size_t drained = 0;
    while (drained < kMaxDrainBytes && WaitReadable(fd, deadline)) {
        ssize_t count = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) return;
        if (count < 0) continue;
        drained += static_cast<size_t>(count);
        if (headerEnd.Feed(scratch, static_cast<size_t>(count))) return;
    }
}

}  // namespace gw::web
