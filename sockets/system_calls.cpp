/*
 * Wraps the system calls the sockets need: it moves descriptors 0 to 2 above the standard streams,
 * finishes a connect that a signal interrupted, turns a deadline into a poll time-out, and sets or
 * clears an eventfd counter.
 */
#include "sockets/system_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace wirelib {

namespace {
constexpr int kFirstFreeDescriptor = 3;
}

int KeepAboveStdio(int fd) {
    if (fd < 0 || fd >= kFirstFreeDescriptor) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
    // The low fd is closed whether or not the duplication worked, so it is never left open.
    close(fd);
    return moved;
}

bool ConnectOnce(int fd, const sockaddr_in& target, int& error) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) return true;
    error = errno;
    if (error != EINTR) return false;
    // An interrupted connect goes on in the background: wait for its outcome.
    pollfd entry{fd, POLLOUT, 0};
    // A time-out of -1 makes poll wait, with no limit, until the connect finishes.
    if (RetryInterrupted([&] { return poll(&entry, 1, -1); }) < 0) {
        error = errno;
        return false;
    }
    socklen_t length = sizeof error;
    // SO_ERROR holds the result of the connect that went on in the background, and 0 means it
    // succeeded.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    return error == 0;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline 30 ms in the past gives -30, which becomes 0, so poll returns at once as a
    // time-out.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void SignalEvent(int fd) {
    const uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) return;
}

void ClearEvent(int fd) {
    uint64_t count;
    if (read(fd, &count, sizeof count) < 0) return;
}

}  // namespace wirelib
