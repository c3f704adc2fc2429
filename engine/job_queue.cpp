/*
 * Holds posts in a deque under lock_, with the counting semaphore signal_ carrying one permit per
 * waiting post and the condition variable changed_ waking the producer and the drain whenever a
 * post leaves or is finished. Queue appends a post and releases a permit; Take and TakeFor first
 * gain a permit, then pop under the lock; Finish lowers Active. Close empties the deque and
 * releases extra permits, so a taker whose permit has no post behind it gets null.
 */
#include "engine/job_queue.h"

#include "engine/engine_timing.h"

namespace gw {
namespace {

// Every taker that may be waiting when the queue closes gets a wake-up of its own.
constexpr int kClosingWakeUps = 64;

}  // namespace

std::unique_ptr<PostJob> JobQueue::PopFront() {
    std::unique_ptr<PostJob> job;
    {
        MutexLock guard(lock_);
        if (jobs_.empty()) return nullptr;  // closed: the wake-up carried no post
        job = std::move(jobs_.front());
        jobs_.pop_front();
        waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
    changed_.notify_all();
    return job;
}

void JobQueue::Open() {
    open_.store(true);
}

void JobQueue::Close() {
    {
        MutexLock guard(lock_);
        closed_.store(true);
        // Dropped posts never reach Finish, so they come off Active here, or WaitUntilNoneActive
        // would wait for ever.
        active_.fetch_sub(static_cast<int>(jobs_.size()));
        waiting_.store(0, std::memory_order_relaxed);
        jobs_.clear();
    }
    signal_.release(kClosingWakeUps);
    changed_.notify_all();
}

int JobQueue::Queue(std::unique_ptr<PostJob> job) {
    if (!open_.load()) return -1;
    {
        MutexLock guard(lock_);
        // The timed wait also rechecks closed_, so Close ends a producer's wait even when no post
        // leaves.
        while (!closed_.load() && waiting_.load(std::memory_order_relaxed) >= kMaxQueuedJobs) {
            changed_.wait_for(guard.native(), timing_.queueFullPoll);
        }
        if (closed_.load()) return -1;
        active_.fetch_add(1);
        jobs_.push_back(std::move(job));
        waiting_.fetch_add(1, std::memory_order_relaxed);
    }
    signal_.release();
    return 0;
}

std::unique_ptr<PostJob> JobQueue::Take() {
    if (closed_.load()) return nullptr;
    signal_.acquire();
    return PopFront();
}

std::unique_ptr<PostJob> JobQueue::TakeFor(std::chrono::milliseconds bound) {
    if (!signal_.try_acquire_for(bound)) return nullptr;
    return PopFront();
}

void JobQueue::Finish(std::unique_ptr<PostJob> job) {
    job.reset();
    {
        MutexLock guard(lock_);
        active_.fetch_sub(1);
    }
    changed_.notify_all();
}

void JobQueue::WaitUntilNoneActive() {
    MutexLock guard(lock_);
    while (active_.load() > 0) changed_.wait_for(guard.native(), timing_.drainPoll);
}

}  // namespace gw
