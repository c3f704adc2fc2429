// Reading from a news server with a bound: a server that holds the connection open and sends
// nothing must not stall a worker or the engine thread for ever.
//
// Every line read from a news server goes through ReadServerLine. The socket's receive time-out
// (BoundReads, from DE_SetReadTimeout) ends a read that receives nothing for that long; the
// read then fails as on a cut connection. A thread may also watch its reads for a cancel
// request (the engine thread's stop, a worker's terminate flag): once the request is pending
// and the thread has waited in one read for kCancelGrace, the watchdog's thread shuts the
// connection down, which ends the read at once. A read that keeps receiving is never cut.
//
// Each engine owns a watchdog; its thread starts at the first cancel request and is joined when
// the watchdog is destroyed, after every watched thread has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"

class BufferSocket;

namespace gw {

// How long a read may go on waiting once a cancel request is pending.
inline constexpr std::chrono::milliseconds kCancelGrace{200};

// Like BufferSocket::ReadLine: the count of bytes stored, or -1 also when the wait was given
// up.
int ReadServerLine(BufferSocket& connection, char* buffer, int length);

// Makes a read on the connection's socket that receives nothing for `seconds` fail.
void BoundReads(BufferSocket& connection, int seconds);

class ScopedReadCancel;

// The thread that cuts the watched reads whose cancel request is pending.
class ReadWatchdog {
  public:
    ReadWatchdog() = default;
    ~ReadWatchdog();
    ReadWatchdog(const ReadWatchdog&) = delete;
    ReadWatchdog& operator=(const ReadWatchdog&) = delete;

    // Wakes the watchdog after a cancel request, so that it looks at the watched reads.
    void CancelRequested();

  private:
    friend class ScopedReadCancel;
    void Main();
    // One look at every watched read; true while some cancel request is still pending.
    bool LookAtWatches() REQUIRES(mutex_);

    Mutex mutex_;
    std::condition_variable requested_;
    std::vector<ScopedReadCancel*> watches_ GUARDED_BY(mutex_);
    bool request_ GUARDED_BY(mutex_) = false;
    bool ending_ GUARDED_BY(mutex_) = false;
    std::thread thread_ GUARDED_BY(mutex_);
};

// While it lives, the calling thread's server reads are watched: they end (after
// kCancelGrace) whenever `flag` holds `cancelValue`. One per thread, on that thread's stack;
// the watchdog outlives it.
class ScopedReadCancel {
  public:
    ScopedReadCancel(ReadWatchdog& watchdog, const std::atomic<int>& flag, int cancelValue);
    ~ScopedReadCancel();
    ScopedReadCancel(const ScopedReadCancel&) = delete;
    ScopedReadCancel& operator=(const ScopedReadCancel&) = delete;

    void BeginRead(int descriptor);
    void EndRead();
    // Called by the watchdog: shuts the connection down when the cancel request is pending and
    // the same read has been waiting since the last look. True while the request is pending.
    bool CutWhenStuck();

  private:
    ReadWatchdog& watchdog_;
    const std::atomic<int>& flag_;
    const int cancel_value_;
    Mutex mutex_;
    int descriptor_ GUARDED_BY(mutex_) = -1;      // -1 outside a read
    uint64_t read_count_ GUARDED_BY(mutex_) = 0;  // counts the reads begun
    uint64_t seen_read_ GUARDED_BY(mutex_) = 0;   // the read the watchdog saw waiting last
};

}  // namespace gw
