// Reading from a news server with a bound: a server that holds the connection open and sends
// nothing must not stall a worker or the engine thread for ever.
//
// Every line read from a news server goes through ReadServerLine. A read gives up when no byte
// arrives for the read timeout (DE_SetReadTimeout); the receive time-out of the socket bounds a
// line that stalls halfway as well. A thread may also name a cancel request (the engine
// thread's stop, a worker's terminate flag): while it is pending, a wait with nothing received
// ends after kCancelGrace. Each thread reads only from its own connections.
#pragma once

#include <atomic>
#include <chrono>

class BufferSocket;

namespace gw {

// How long a server may stay silent after a cancel request before the wait ends.
inline constexpr std::chrono::milliseconds kCancelGrace{200};

// Like BufferSocket::Gets; null also when the wait was given up.
char* ReadServerLine(BufferSocket& connection, char* buffer, int length);

// Applies the current read timeout to the connection's socket.
void BoundReads(BufferSocket& connection);

// While it lives, the calling thread's waits end (after kCancelGrace of silence) whenever
// `flag` holds `cancelValue`.
class ScopedReadCancel {
  public:
    ScopedReadCancel(const std::atomic<int>& flag, int cancelValue);
    ~ScopedReadCancel();
    ScopedReadCancel(const ScopedReadCancel&) = delete;
    ScopedReadCancel& operator=(const ScopedReadCancel&) = delete;
};

}  // namespace gw
