// Slows down password guessing: after a failed login, the address that sent it may not try
// again for a while, 1 s after the first failure, doubling with each further one up to 30 s.
// A success clears the address; so does a quiet spell of ten minutes after its wait.
//
// Any thread may call every member.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>

#include "platform/thread_annotations.h"

namespace gw::control {

inline constexpr std::chrono::seconds kFirstLoginWait{1};
inline constexpr std::chrono::seconds kLongestLoginWait{30};
inline constexpr std::chrono::minutes kLoginFailuresForgotten{10};

class LoginThrottle {
  public:
    using Clock = std::chrono::steady_clock;

    // How long `address` (IPv4, network byte order) must still wait; zero when it may try.
    Clock::duration WaitLeft(std::uint32_t address, Clock::time_point now = Clock::now());
    void Failed(std::uint32_t address, Clock::time_point now = Clock::now());
    void Succeeded(std::uint32_t address);

  private:
    struct Failures {
        int count = 0;
        Clock::time_point waitEnds;
    };
    void ForgetQuiet(Clock::time_point now) REQUIRES(mutex_);

    Mutex mutex_;
    std::map<std::uint32_t, Failures> failures_ GUARDED_BY(mutex_);
};

}  // namespace gw::control
