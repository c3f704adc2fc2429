#include "engine/job_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>

#include "engine/engine.h"
#include "engine/engine_timing.h"
#include "platform/thread_annotations.h"

namespace gw {
namespace {

// Never more than kMaxQueuedJobs are waiting, so the signal stays far below its maximum.
constexpr std::ptrdiff_t kJobSignalMax = 20;

struct JobQueueState {
    std::atomic<bool> open{false};
    Mutex lock;
    std::deque<std::unique_ptr<PostJob>> jobs GUARDED_BY(lock);
    std::atomic<int> waiting{0};  // jobs.size(), for unlocked looks
    std::counting_semaphore<kJobSignalMax> signal{0};
    std::atomic<int> active{0};  // changed under lock, so that `changed` wakes no one too early
    // Signalled when a job leaves the queue or is finished: the producer and the drain wake at
    // once instead of sleeping out their poll while the workers stand idle.
    std::condition_variable changed;
};

// Workers may still be waiting on it at process exit, so it is never destroyed.
JobQueueState& Queue() {
    static JobQueueState* const state = new JobQueueState;
    return *state;
}

std::unique_ptr<PostJob> PopFront() {
    JobQueueState& queue = Queue();
    std::unique_ptr<PostJob> job;
    {
        MutexLock guard(queue.lock);
        job = std::move(queue.jobs.front());
        queue.jobs.pop_front();
        queue.waiting.fetch_sub(1, std::memory_order_relaxed);
    }
    queue.changed.notify_all();
    return job;
}

}  // namespace

void OpenJobQueue() {
    Queue().open.store(true);
}

int QueueJob(std::unique_ptr<PostJob> job) {
    JobQueueState& queue = Queue();
    if (!queue.open.load()) return -1;
    {
        MutexLock guard(queue.lock);
        while (queue.waiting.load(std::memory_order_relaxed) >= kMaxQueuedJobs) {
            queue.changed.wait_for(guard.native(), CurrentEngineTiming().queueFullPoll);
        }
        queue.active.fetch_add(1);
        queue.jobs.push_back(std::move(job));
        queue.waiting.fetch_add(1, std::memory_order_relaxed);
    }
    queue.signal.release();
    return 0;
}

std::unique_ptr<PostJob> TakeJob() {
    Queue().signal.acquire();
    return PopFront();
}

std::unique_ptr<PostJob> TakeJobFor(std::chrono::milliseconds bound) {
    if (!Queue().signal.try_acquire_for(bound)) return nullptr;
    return PopFront();
}

void FinishJob(std::unique_ptr<PostJob> job) {
    job.reset();
    JobQueueState& queue = Queue();
    {
        MutexLock guard(queue.lock);
        queue.active.fetch_sub(1);
    }
    queue.changed.notify_all();
}

void WaitUntilNoActiveJobs() {
    JobQueueState& queue = Queue();
    MutexLock guard(queue.lock);
    while (queue.active.load() != 0) {
        queue.changed.wait_for(guard.native(), CurrentEngineTiming().drainPoll);
    }
}

int ActiveJobs() {
    return Queue().active.load();
}

int QueuedJobs() {
    return Queue().waiting.load(std::memory_order_relaxed);
}

}  // namespace gw

int DE_GetThreads() {
    return gw::ActiveJobs();
}
