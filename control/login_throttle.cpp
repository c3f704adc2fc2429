/*
 * Keeps one failure count and wait end per IPv4 address, and drops entries whose wait ended ten
 * minutes ago on every WaitLeft and Failed call.
 */
#include "control/login_throttle.h"

#include <algorithm>

namespace gw::control {

LoginThrottle::Clock::duration LoginThrottle::WaitLeft(std::uint32_t address,
                                                       Clock::time_point now) {
    MutexLock lock(mutex_);
    ForgetQuiet(now);
    auto found = failures_.find(address);
    if (found == failures_.end() || found->second.waitEnds <= now) return Clock::duration::zero();
    return found->second.waitEnds - now;
}

void LoginThrottle::Failed(std::uint32_t address, Clock::time_point now) {
    MutexLock lock(mutex_);
    ForgetQuiet(now);
    Failures& failures = failures_[address];
    ++failures.count;
    // The wait doubles with each failure: counts 1 to 6 give 1, 2, 4, 8, 16 and 32 s. The shift
    // stops at 5, and the next line caps the wait at 30 s.
    Clock::duration wait = kFirstLoginWait * (1ll << std::min(failures.count - 1, 5));
    failures.waitEnds = now + std::min<Clock::duration>(wait, kLongestLoginWait);
}

void LoginThrottle::Succeeded(std::uint32_t address) {
    MutexLock lock(mutex_);
    failures_.erase(address);
}

void LoginThrottle::ForgetQuiet(Clock::time_point now) {
    std::erase_if(failures_, [&](const auto& entry) {
        return now - entry.second.waitEnds >= kLoginFailuresForgotten;
    });
}

}  // namespace gw::control
