#include "engine/job_queue.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_timing.h"

namespace gw {
namespace {

// Never more than kMaxQueuedJobs are waiting, so the signal stays far below its maximum.
constexpr std::ptrdiff_t kJobSignalMax = 20;

struct JobQueueState {
    std::atomic<bool> open{false};
    std::mutex lock;
    std::deque<std::unique_ptr<PostJob>> jobs;  // guarded by lock
    std::atomic<int> waiting{0};                // jobs.size(), for the producer's unlocked look
    std::counting_semaphore<kJobSignalMax> signal{0};
    std::atomic<int> active{0};
};

// Workers may still be waiting on it at process exit, so it is never destroyed.
JobQueueState& Queue() {
    static JobQueueState* const state = new JobQueueState;
    return *state;
}

std::unique_ptr<PostJob> PopFront() {
    JobQueueState& queue = Queue();
    std::lock_guard guard(queue.lock);
    std::unique_ptr<PostJob> job = std::move(queue.jobs.front());
    queue.jobs.pop_front();
    queue.waiting.fetch_sub(1, std::memory_order_relaxed);
    return job;
}

}  // namespace

void OpenJobQueue() {
    Queue().open.store(true);
}

int QueueJob(std::unique_ptr<PostJob> job) {
    JobQueueState& queue = Queue();
    if (!queue.open.load()) return -1;
    while (queue.waiting.load(std::memory_order_relaxed) >= kMaxQueuedJobs) {
        std::this_thread::sleep_for(CurrentEngineTiming().queueFullPoll);
    }
    queue.active.fetch_add(1);
    {
        std::lock_guard guard(queue.lock);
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
    Queue().active.fetch_sub(1);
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
