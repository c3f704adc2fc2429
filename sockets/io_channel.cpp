// IoChannel objects: what one object holds, and the process-wide pool that the first object
// starts and the last one stops.
#include "sockets/io_channel.h"

#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include "sockets/io_pool.h"
#include "sockets/system_calls.h"

namespace {

using wirelib::IoPool;

std::mutex poolMutex;
std::shared_ptr<IoPool> runningPool;  // guarded by poolMutex
int liveObjects = 0;                  // guarded by poolMutex
std::atomic<uint64_t> nextId{1};

std::shared_ptr<IoPool> CurrentPool() {
    std::lock_guard guard(poolMutex);
    return runningPool;
}

void AddObject(int threads) {
    std::lock_guard guard(poolMutex);
    // Post-increment means only the object that raises the count from 0 creates and starts the
    // pool. Later objects share it, and their threads argument is ignored.
    if (liveObjects++ > 0) return;
    runningPool = std::make_shared<IoPool>(threads);
    IoPool::Start(runningPool);
}

// The pool to stop when the last object went, else null.
std::shared_ptr<IoPool> RemoveObject() {
    std::lock_guard guard(poolMutex);
    // Moving runningPool out leaves it null, so CurrentPool reports no pool while the caller stops
    // the old one. A later object starts a fresh pool.
    if (--liveObjects > 0) return nullptr;
    return std::move(runningPool);
}

unsigned int HandleOf(void* socket) {
    // The handle travels as a pointer-sized value; only its low unsigned int is kept.
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(socket));
}

}  // namespace

// ids start at 1 and are never reused in the process, so requests of different objects are not
// confused.
IoChannel::IoChannel(int threads, int) : id_(nextId++) {
    AddObject(threads);
}

IoChannel::IoChannel(const IoChannel& other) : IoChannel(kDefaultThreads) {
    *this = other;
}

IoChannel& IoChannel::operator=(const IoChannel& other) {
    buffer_ = other.buffer_;
    operation_ = other.operation_;
    length_ = other.length_;
    overlapped_ = other.overlapped_;
    context_ = other.context_;
    socket_ = other.socket_;
    callback_ = other.callback_;
    return *this;
}

IoChannel::~IoChannel() {
    // Each request of this object still waiting in the pool completes now with -1 and ECANCELED,
    // before this object's count is removed.
    if (std::shared_ptr<IoPool> pool = CurrentPool()) {
        for (const wirelib::IoRequest& request : pool->Cancel(id_)) {
            wirelib::Complete(request, -1, ECANCELED);
        }
    }
    // Stop runs after RemoveObject has released poolMutex, so joining the threads does not hold
    // the lock other objects need.
    if (std::shared_ptr<IoPool> last = RemoveObject()) last->Stop();
}

int IoChannel::Associate(void* socket, void* context) {
    socket_ = HandleOf(socket);
    context_ = context;
    int on = 1;
    // FIONBIO with 1 puts the socket into non-blocking mode; on failure errno is left set and -1
    // returned.
    return ioctl(wirelib::DescriptorOf(socket_), FIONBIO, &on) == 0 ? 0 : -1;
}

void IoChannel::Activate(Completion callback) {
    overlapped_ = OVERLAPPED{};
    callback_ = callback;
}

int IoChannel::Read(char* buf, int len, Completion callback) {
    return Queue(kRead, buf, len, callback);
}

int IoChannel::Read(void*, char* buf, int len, Completion callback) {
    overlapped_ = OVERLAPPED{};
    return Queue(kRead, buf, len, callback);
}

int IoChannel::Write(char* buf, int len, Completion callback) {
    return Queue(kWrite, buf, len, callback);
}

int IoChannel::Write(void*, char* buf, int len, Completion callback) {
    overlapped_ = OVERLAPPED{};
    return Queue(kWrite, buf, len, callback);
}

int IoChannel::Disconnect(unsigned int socket, void*) {
    return CurrentPool()->CloseSocket(socket);
}

int IoChannel::ThreadCount() {
    std::shared_ptr<IoPool> pool = CurrentPool();
    return pool ? pool->threads() : 0;
}

int IoChannel::Queue(int operation, char* buf, int len, Completion callback) {
    buffer_ = buf;
    length_ = len;
    operation_ = operation;
    callback_ = callback;
    // The pool gets its own request, tagged with id_ so that the destructor can cancel just this
    // object's requests.
    CurrentPool()->Submit({.owner = id_,
                           .operation = operation,
                           .socket = socket_,
                           .buffer = buf,
                           .length = len,
                           .callback = callback,
                           .context = context_});
    return 0;
}
