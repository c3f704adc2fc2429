/*
 * Runs non-blocking socket reads and writes on a pool of threads that each poll every waiting
 * request. Submit queues a copy of the request under lock_ and signals every thread's eventfd.
 * Each Run loop rebuilds its poll set from pending_, waits, and hands ready descriptors to Serve.
 * Serve takes the request by serial, transfers outside the lock, and then completes it or queues
 * it again. inFlight_ and idle_ let CloseSocket wait until no transfer uses a socket, while
 * closing_ and stopping_ turn a retry into ECANCELED. Nothing is served until Start runs, and Stop
 * completes whatever is still queued with ECANCELED.
 */
#include "sockets/io_pool.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <stdexcept>

#include "sockets/system_calls.h"

namespace wirelib {
namespace {

// INT_MIN can never be a byte count or the -1 error value, so Serve can tell the retry case apart
// from every real result.
constexpr int kAgain = INT_MIN;  // the socket is not ready after all: wait again
// A poll that keeps failing would otherwise spin its thread at full speed.
constexpr std::chrono::milliseconds kPollFailurePause{10};

// Going through uintptr_t zero-extends the handle, so handle 5 reaches the callback as the pointer
// value 5.
void* HandleAsPointer(unsigned int socket) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(socket));
}

// One step of the request: its byte count, -1 with error set, or kAgain.
int Transfer(IoRequest& request, short revents, int& error) {
    // The descriptor is not open, so no recv or send is tried and the request fails with EBADF.
    if (revents & POLLNVAL) {
        error = EBADF;
        return -1;
    }
    const int fd = DescriptorOf(request.socket);
    // A read is one recv: a short count is final, and 0 reports the peer's orderly close.
    if (request.operation == IoChannel::kRead) {
        ssize_t count = RetryInterrupted(
            [&] { return recv(fd, request.buffer, request.length, MSG_DONTWAIT); });
        if (count >= 0) return static_cast<int>(count);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kAgain;
        error = errno;
        return -1;
    }
    // sent lives in the request, and Serve queues this modified copy again, so a 10-byte write
    // that sends 6 bytes and then hits EAGAIN resumes at offset 6 on the next readiness.
    while (request.sent < request.length) {
        ssize_t count = RetryInterrupted([&] {
            return send(fd, request.buffer + request.sent, request.length - request.sent,
                        MSG_DONTWAIT | MSG_NOSIGNAL);
        });
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return kAgain;
            error = errno;
            return -1;
        }
        request.sent += static_cast<int>(count);
    }
    // The whole length on success; a zero-length write skips the loop and returns 0.
    return request.sent;
}

// Callers run this after releasing lock_, so callbacks may call back into the pool.
void CompleteAll(const std::vector<IoRequest>& requests, int error) {
    for (const IoRequest& request : requests) Complete(request, -1, error);
}

}  // namespace

// A request without a callback is dropped silently; errno is set just before the call because the
// callback learns the error only from errno.
void Complete(const IoRequest& request, int bytes, int error) {
    if (request.callback == nullptr) return;
    OVERLAPPED scratch{};
    errno = error;
    request.callback(HandleAsPointer(request.socket), &scratch, bytes, request.context);
}

// At least one thread. The destructor does not run when the constructor throws, so the eventfds
// already made are closed here.
IoPool::IoPool(int threads) {
    for (int i = 0; i < std::max(threads, 1); ++i) {
        int fd = KeepAboveStdio(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (fd < 0) {
            for (int open : wake_) close(open);
            throw std::runtime_error("eventfd failed");
        }
        wake_.push_back(fd);
    }
}

IoPool::~IoPool() {
    for (int fd : wake_) close(fd);
}

// Each lambda holds a copy of the shared_ptr, so the pool and its eventfds outlive every Run loop.
void IoPool::Start(const std::shared_ptr<IoPool>& pool) {
    for (size_t i = 0; i < pool->wake_.size(); ++i) {
        pool->threads_.emplace_back([pool, i] { pool->Run(i); });
    }
}

// Queued requests are taken out under the lock, and each Run returns when it next sees stopping_.
// A transfer still in progress that would retry ends with ECANCELED in Serve. A thread calling
// Stop from its own callback is detached, because it cannot join itself.
void IoPool::Stop() {
    std::vector<IoRequest> cancelled;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        cancelled.assign(pending_.begin(), pending_.end());
        pending_.clear();
    }
    WakeAll();
    for (std::thread& thread : threads_) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else if (thread.joinable()) {
            thread.join();
        }
    }
    // Completed only after the joins, with the lock released.
    CompleteAll(cancelled, ECANCELED);
}

// Socket 0 fails with EBADF and a negative length with EINVAL, completed at once on the caller's
// thread.
void IoPool::Submit(IoRequest request) {
    if (request.socket == 0 || request.length < 0) {
        Complete(request, -1, request.socket == 0 ? EBADF : EINVAL);
        return;
    }
    {
        std::lock_guard guard(lock_);
        request.serial = nextSerial_++;
        request.sent = 0;
        pending_.push_back(request);
    }
    // Every thread must rebuild its poll set to include the new descriptor.
    WakeAll();
}

// Unlike CloseSocket, nothing is completed: the caller gets the requests back. A request being
// served right now is not in pending_, so it is neither returned nor stopped.
std::vector<IoRequest> IoPool::Cancel(uint64_t owner) {
    std::vector<IoRequest> cancelled;
    std::lock_guard guard(lock_);
    auto mine = [owner](const IoRequest& r) { return r.owner == owner; };
    std::copy_if(pending_.begin(), pending_.end(), std::back_inserter(cancelled), mine);
    std::erase_if(pending_, mine);
    return cancelled;
}

// The order matters. closing_ makes any transfer on this socket that would retry end with
// ECANCELED instead of returning to pending_, so the wait on idle_ finishes. The multiset counts a
// read and a write on one socket separately.
int IoPool::CloseSocket(unsigned int socket) {
    std::vector<IoRequest> cancelled;
    {
        std::unique_lock guard(lock_);
        closing_.insert(socket);
        auto onSocket = [socket](const IoRequest& r) { return r.socket == socket; };
        std::copy_if(pending_.begin(), pending_.end(), std::back_inserter(cancelled), onSocket);
        std::erase_if(pending_, onSocket);
        idle_.wait(guard, [&] { return inFlight_.count(socket) == 0; });
    }
    // Closed outside the lock; errno is saved because Complete overwrites it for each callback.
    int result = close(DescriptorOf(socket));
    int error = errno;
    {
        std::lock_guard guard(lock_);
        closing_.erase(socket);
    }
    // Threads still polling the closed descriptor drop it when they rebuild their poll sets.
    WakeAll();
    CompleteAll(cancelled, ECANCELED);
    errno = error;
    return result;
}

// fds[0] is this thread's eventfd, and fds[i] belongs to serials[i - 1]. Several threads may poll
// the same socket; Serve's lookup by serial lets only one of them take the request.
void IoPool::Run(size_t index) {
    std::vector<pollfd> fds;
    std::vector<uint64_t> serials;
    for (;;) {
        fds.assign(1, pollfd{wake_[index], POLLIN, 0});
        serials.clear();
        {
            std::lock_guard guard(lock_);
            if (stopping_) return;
            for (const IoRequest& request : pending_) {
                short events = request.operation == IoChannel::kRead ? POLLIN : POLLOUT;
                fds.push_back(pollfd{DescriptorOf(request.socket), events, 0});
                serials.push_back(request.serial);
            }
        }
        if (RetryInterrupted([&] { return poll(fds.data(), fds.size(), -1); }) < 0) {
            std::this_thread::sleep_for(kPollFailurePause);
            continue;
        }
        // Without reading the counter, the next poll would return at once.
        if (fds[0].revents != 0) ClearEvent(wake_[index]);
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents != 0) Serve(serials[i - 1], fds[i].revents);
        }
    }
}

// Takes the request if it still waits, moves it on, and completes it or queues it again.
void IoPool::Serve(uint64_t serial, short revents) {
    IoRequest request;
    {
        std::lock_guard guard(lock_);
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [serial](const IoRequest& r) { return r.serial == serial; });
        if (it == pending_.end()) return;  // another thread took it, or it was cancelled
        request = *it;
        pending_.erase(it);
        // Recorded before the lock is released, so CloseSocket cannot close the descriptor under
        // this transfer.
        inFlight_.insert(request.socket);
    }
    int error = 0;
    int result = Transfer(request, revents, error);
    bool again = result == kAgain;
    {
        std::lock_guard guard(lock_);
        // Erasing by iterator removes one entry; erase(socket) would drop every concurrent
        // transfer on the socket.
        inFlight_.erase(inFlight_.find(request.socket));
        // A retry is not queued once the pool is stopping or the socket is closing, so Stop and
        // CloseSocket see it finish.
        if (again && (stopping_ || closing_.count(request.socket) != 0)) {
            again = false;
            result = -1;
            error = ECANCELED;
        }
        if (again) pending_.push_back(request);
    }
    // Wakes CloseSocket, whose wait re-checks inFlight_.
    idle_.notify_all();
    if (again) {
        WakeAll();  // threads that looked while it was away must poll it again
        return;
    }
    // Completed outside the lock, so the callback may submit or cancel.
    Complete(request, result, error);
}

void IoPool::WakeAll() {
    for (int fd : wake_) SignalEvent(fd);
}

}  // namespace wirelib
