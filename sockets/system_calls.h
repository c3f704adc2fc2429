// How the library calls the system: descriptors kept clear of the standard streams, handle 0
// never reaching a system call, and calls resumed after a signal.
#pragma once

#include <netinet/in.h>

#include <cerrno>
#include <chrono>

namespace wirelib {

// Returns fd, or a close-on-exec duplicate of it at 3 or above (closing fd) when it is lower,
// because handle 0 means "no socket" and 1 and 2 are the standard streams. -1 stays -1, and a
// failed duplication closes fd and returns -1.
int KeepAboveStdio(int fd);

// The descriptor to pass to system calls for a handle: -1 for handle 0, so that calls on
// "no socket" fail with EBADF instead of reaching standard input.
inline int DescriptorOf(unsigned int handle) {
    return handle == 0 ? -1 : static_cast<int>(handle);
}

// Runs a system call again while a signal interrupts it.
template <typename Call>
auto RetryInterrupted(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// One blocking connect of fd to target, waiting out an interruption; on failure the error
// number is stored in error.
bool ConnectOnce(int fd, const sockaddr_in& target, int& error);

// Milliseconds from now until deadline, for poll; 0 once it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline);

// Wakes the thread polling an eventfd. A write fails only when the counter is full, which wakes
// it as well.
void SignalEvent(int fd);
// Clears an eventfd's counter (non-blocking eventfd; a clear one needs nothing).
void ClearEvent(int fd);

}  // namespace wirelib
