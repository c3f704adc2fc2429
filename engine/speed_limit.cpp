/*
 * Paces every worker's reads through one token bucket guarded by mutex_. Draw refills by elapsed
 * time, charges the bytes, then waits on changed_ in slices of at most kLongestSleep until the
 * debt is repaid. Set empties the bucket and bumps generation_ so that every waiting Draw returns.
 * limit_ is atomic so that an unlimited Draw can skip the lock.
 */
#include "engine/speed_limit.h"

#include <algorithm>

namespace gw {

std::uint64_t SpeedLimit::BucketBytes(std::uint64_t bytesPerSecond) {
    // At 1000 bytes per second a bucket holds 250 bytes; below 4 bytes per second the division
    // gives 0, which is raised to 1.
    return std::max<std::uint64_t>(bytesPerSecond / kBucketsPerSecond, 1);
}

void SpeedLimit::Set(std::uint64_t bytesPerSecond) {
    {
        MutexLock lock(mutex_);
        limit_.store(bytesPerSecond, std::memory_order_relaxed);
        // A new limit starts from an empty bucket: no burst at the old rate's credit.
        tokens_ = 0;
        refilled_ = Clock::now();
        ++generation_;
    }
    changed_.notify_all();
}

void SpeedLimit::Refill(Clock::time_point now) {
    const std::uint64_t limit = limit_.load(std::memory_order_relaxed);
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - refilled_);
    const auto earned = static_cast<std::int64_t>(static_cast<double>(limit) *
                                                  static_cast<double>(elapsed.count()) / 1e6);
    // Time too short to earn a whole byte leaves refilled_ where it was, so that time keeps
    // counting: at 1 byte per second, two gaps of 0.5 s together earn 1 byte.
    if (earned <= 0) return;
    tokens_ = std::min(tokens_ + earned, static_cast<std::int64_t>(BucketBytes(limit)));
    refilled_ = now;
}

void SpeedLimit::Draw(std::uint64_t bytes, const std::atomic<int>& terminate) {
    // An unlocked look for the common unlimited case; it is checked again under the lock because
    // Set may lift the limit in between.
    if (limit_.load(std::memory_order_relaxed) == 0) return;
    MutexLock lock(mutex_);
    const std::uint64_t limit = limit_.load(std::memory_order_relaxed);
    if (limit == 0) return;
    Refill(Clock::now());
    tokens_ -= static_cast<std::int64_t>(bytes);
    const std::uint64_t generation = generation_;
    while (tokens_ < 0 && terminate.load(std::memory_order_relaxed) != 1) {
        const auto debt = std::chrono::microseconds(static_cast<std::int64_t>(
            static_cast<double>(-tokens_) * 1e6 / static_cast<double>(limit)));
        changed_.wait_for(lock.native(), std::min<Clock::duration>(debt, kLongestSleep));
        // A changed limit ends the wait: lifted, it lets everyone go; set anew, it cleared the
        // debt.
        if (generation_ != generation) return;
        Refill(Clock::now());
    }
}

}  // namespace gw
