#include "engine/server_read.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <condition_variable>
#include <thread>
#include <vector>

#include "sockets/sockets.h"

namespace gw {
namespace {

thread_local ScopedReadCancel* current_watch = nullptr;

}  // namespace

ReadWatchdog::~ReadWatchdog() {
    std::thread thread;
    {
        MutexLock lock(mutex_);
        ending_ = true;
        thread = std::move(thread_);
    }
    requested_.notify_all();
    if (thread.joinable()) thread.join();
}

bool ReadWatchdog::LookAtWatches() {
    bool pending = false;
    for (ScopedReadCancel* watch : watches_) pending |= watch->CutWhenStuck();
    return pending;
}

// Sleeps until a request comes, then looks every kCancelGrace for as long as one is pending, so
// that a read that only starts waiting later is cut as well.
void ReadWatchdog::Main() {
    MutexLock lock(mutex_);
    while (!ending_) {
        if (!request_) {
            requested_.wait(lock.native());
            continue;
        }
        request_ = false;
        while (!ending_ && LookAtWatches()) requested_.wait_for(lock.native(), kCancelGrace);
    }
}

void ReadWatchdog::CancelRequested() {
    {
        MutexLock lock(mutex_);
        request_ = true;
        if (!thread_.joinable() && !ending_) thread_ = std::thread(&ReadWatchdog::Main, this);
    }
    requested_.notify_all();
}

int ReadServerLine(BufferSocket& connection, char* buffer, int length) {
    ScopedReadCancel* watch = current_watch;
    // With `length` bytes or a whole line buffered, the read returns without reading the
    // socket: nothing can wait, and nearly every line of a body comes this way without the
    // watch's two locks, which all workers share.
    if (watch == nullptr || connection.Length() >= length || connection.HoldsLine())
        return connection.ReadLine(buffer, length);
    watch->BeginRead(static_cast<int>(connection.sock()));
    const int stored = connection.ReadLine(buffer, length);
    watch->EndRead();
    return stored;
}

void BoundReads(BufferSocket& connection, int seconds) {
    timeval bound{};
    bound.tv_sec = static_cast<time_t>(seconds);
    setsockopt(static_cast<int>(connection.sock()), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
}

ScopedReadCancel::ScopedReadCancel(ReadWatchdog& watchdog, const std::atomic<int>& flag,
                                   int cancelValue)
    : watchdog_(watchdog), flag_(flag), cancel_value_(cancelValue) {
    MutexLock lock(watchdog_.mutex_);
    watchdog_.watches_.push_back(this);
    current_watch = this;
}

ScopedReadCancel::~ScopedReadCancel() {
    MutexLock lock(watchdog_.mutex_);
    std::erase(watchdog_.watches_, this);
    current_watch = nullptr;
}

void ScopedReadCancel::BeginRead(int descriptor) {
    MutexLock lock(mutex_);
    descriptor_ = descriptor;
    ++read_count_;
}

void ScopedReadCancel::EndRead() {
    MutexLock lock(mutex_);
    descriptor_ = -1;
}

// The descriptor is the reading thread's live connection: that thread is inside the read and
// cannot close it before EndRead, which waits for this lock.
bool ScopedReadCancel::CutWhenStuck() {
    MutexLock lock(mutex_);
    const bool pending = flag_.load(std::memory_order_relaxed) == cancel_value_;
    if (!pending || descriptor_ < 0) {
        seen_read_ = 0;
        return pending;
    }
    if (seen_read_ == read_count_) {
        ::shutdown(descriptor_, SHUT_RDWR);
    } else {
        seen_read_ = read_count_;
    }
    return true;
}

}  // namespace gw
