// The download speed limit: one token bucket that every worker draws on for each piece of
// article text it reads, so that all of them together stay under the limit. A worker that finds
// the bucket empty sleeps in short slices until it has refilled, the limit changed or its
// terminate request came.
//
// Thread-safe: the workers draw, the front end sets the limit, all at once. Without a limit a
// draw is one atomic load.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>

#include "platform/thread_annotations.h"

namespace gw {

class SpeedLimit {
  public:
    using Clock = std::chrono::steady_clock;
    // A waiting worker looks at its terminate request at least this often.
    static constexpr std::chrono::milliseconds kLongestSleep{50};
    // The bucket holds this share of a second's bytes: the largest burst after a quiet spell.
    static constexpr int kBucketsPerSecond = 4;

    // Bytes per second for all workers together; 0 lifts the limit. Wakes every waiting worker.
    void Set(std::uint64_t bytesPerSecond);
    std::uint64_t Get() const { return limit_.load(std::memory_order_relaxed); }
    // The most a full bucket holds at this limit.
    static std::uint64_t BucketBytes(std::uint64_t bytesPerSecond);

    // Takes `bytes` already read; returns once the bucket is no longer in debt, the limit was
    // lifted, or `terminate` became 1.
    void Draw(std::uint64_t bytes, const std::atomic<int>& terminate);

  private:
    // Adds what the time since the last refill brings, up to one bucket.
    void Refill(Clock::time_point now) REQUIRES(mutex_);

    std::atomic<std::uint64_t> limit_{0};
    Mutex mutex_;
    std::condition_variable changed_;             // generation_ grew
    std::int64_t tokens_ GUARDED_BY(mutex_) = 0;  // below 0: bytes taken ahead of the limit
    Clock::time_point refilled_ GUARDED_BY(mutex_){};
    std::uint64_t generation_ GUARDED_BY(mutex_) = 0;  // counts the changes of the limit
};

}  // namespace gw
