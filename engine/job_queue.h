// The queue between the header scan and the download workers: complete posts, first in first
// out, at most kMaxQueuedJobs waiting. One producer (the engine thread, which waits while the
// queue is full) and any number of consumers (the workers).
//
// Active counts a post from the moment Queue accepts it until its consumer has finished with it
// (Finish); an engine run ends only when it is 0. Closing the queue (when its engine ends) drops
// the waiting posts and wakes every waiter: takers get null, the producer's post is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <semaphore>

#include "engine/post_job.h"
#include "platform/thread_annotations.h"

namespace gw {

inline constexpr int kMaxQueuedJobs = 4;

struct EngineTiming;

class JobQueue {
  public:
    explicit JobQueue(const EngineTiming& timing) : timing_(timing) {}
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Lets Queue accept posts; done once the workers exist.
    void Open();
    // Drops the waiting posts and ends every wait; Queue refuses from then on.
    void Close();

    // Appends a complete post, first waiting while kMaxQueuedJobs are waiting. 0, or -1 (the
    // post is dropped) when the queue is not open.
    int Queue(std::unique_ptr<PostJob> job);

    // The next post, waiting for one without a time limit; null once the queue is closed.
    std::unique_ptr<PostJob> Take();
    // The next post, or null when none arrived within `bound`.
    std::unique_ptr<PostJob> TakeFor(std::chrono::milliseconds bound);
    // Destroys a taken post and takes it off Active.
    void Finish(std::unique_ptr<PostJob> job);

    int Active() const { return active_.load(); }
    int Waiting() const { return waiting_.load(std::memory_order_relaxed); }
    // Returns once Active is 0.
    void WaitUntilNoneActive();

  private:
    // Never more than kMaxQueuedJobs are waiting, plus one wake-up per taker at closing.
    static constexpr std::ptrdiff_t kSignalMax = 1 << 16;

    std::unique_ptr<PostJob> PopFront();

    const EngineTiming& timing_;
    std::atomic<bool> open_{false};
    std::atomic<bool> closed_{false};
    Mutex lock_;
    std::deque<std::unique_ptr<PostJob>> jobs_ GUARDED_BY(lock_);
    std::atomic<int> waiting_{0};  // jobs_.size(), for unlocked looks
    std::counting_semaphore<kSignalMax> signal_{0};
    std::atomic<int> active_{0};  // changed under lock_, so that `changed_` wakes no one too early
    // Signalled when a job leaves the queue or is finished: the producer and the drain wake at
    // once instead of sleeping out their poll while the workers stand idle.
    std::condition_variable changed_;
};

}  // namespace gw
