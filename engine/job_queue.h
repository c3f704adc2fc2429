// The queue between the header scan and the download workers: complete posts, first in first
// out, at most kMaxQueuedJobs waiting. One producer (the engine thread, which waits while the
// queue is full) and any number of consumers (the workers).
//
// ActiveJobs counts a post from the moment QueueJob accepts it until its consumer has finished
// with it (FinishJob); the engine run ends only when it is 0.
#pragma once

#include <chrono>
#include <memory>

#include "engine/post_job.h"

namespace gw {

inline constexpr int kMaxQueuedJobs = 4;

// Lets QueueJob accept posts; StartWorkers calls it once the workers exist.
void OpenJobQueue();

// Appends a complete post, first waiting while kMaxQueuedJobs are waiting. 0, or -1 (the post
// is dropped) when the queue has not been opened.
int QueueJob(std::unique_ptr<PostJob> job);

// The next post, waiting for one without a time limit.
std::unique_ptr<PostJob> TakeJob();
// The next post, or null when none arrived within `bound`.
std::unique_ptr<PostJob> TakeJobFor(std::chrono::milliseconds bound);
// Destroys a taken post and takes it off ActiveJobs.
void FinishJob(std::unique_ptr<PostJob> job);

int ActiveJobs();
int QueuedJobs();
// Returns once ActiveJobs is 0.
void WaitUntilNoActiveJobs();

}  // namespace gw
