#include "engine/server_read.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <condition_variable>
#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

// The watched threads and the watchdog that looks at them while cancel requests are pending.
struct Watchdog {
    Mutex mutex;
    std::condition_variable requested;
    std::vector<ScopedReadCancel*> watches GUARDED_BY(mutex);
    bool running GUARDED_BY(mutex) = false;
    bool request GUARDED_BY(mutex) = false;
};

// Watched threads may outlive main(), so it is never destroyed.
Watchdog& Dog() {
    static Watchdog* const dog = new Watchdog;
    return *dog;
}

thread_local ScopedReadCancel* current_watch = nullptr;

// One look at every watched read; true while some cancel request is still pending.
bool LookAtWatches(Watchdog& dog) REQUIRES(dog.mutex) {
    bool pending = false;
    for (ScopedReadCancel* watch : dog.watches) pending |= watch->CutWhenStuck();
    return pending;
}

// Sleeps until a request comes, then looks every kCancelGrace for as long as one is pending, so
// that a read that only starts waiting later is cut as well.
void WatchdogMain() {
    Watchdog& dog = Dog();
    MutexLock lock(dog.mutex);
    for (;;) {
        while (!dog.request) dog.requested.wait(lock.native());
        dog.request = false;
        while (LookAtWatches(dog)) dog.requested.wait_for(lock.native(), kCancelGrace);
    }
}

}  // namespace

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

void BoundReads(BufferSocket& connection) {
    timeval bound{};
    bound.tv_sec = static_cast<time_t>(LoadSwitch(Engine().readTimeoutSeconds));
    setsockopt(static_cast<int>(connection.sock()), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
}

void CancelRequested() {
    Watchdog& dog = Dog();
    {
        MutexLock lock(dog.mutex);
        dog.request = true;
        if (!dog.running) {
            dog.running = true;
            std::thread(WatchdogMain).detach();
        }
    }
    dog.requested.notify_all();
}

ScopedReadCancel::ScopedReadCancel(const std::atomic<int>& flag, int cancelValue)
    : flag_(flag), cancel_value_(cancelValue) {
    Watchdog& dog = Dog();
    MutexLock lock(dog.mutex);
    dog.watches.push_back(this);
    current_watch = this;
}

ScopedReadCancel::~ScopedReadCancel() {
    Watchdog& dog = Dog();
    MutexLock lock(dog.mutex);
    std::erase(dog.watches, this);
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
