// The wait after failed logins, on a clock the test moves: how it grows, where it stops, and
// what clears it.
#include "control/login_throttle.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace gw::control {
namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;

TEST(LoginThrottleTest, EachFailureDoublesTheWaitUpToHalfAMinute) {
    LoginThrottle throttle;
    const std::uint32_t address = inet_addr("192.168.1.20");
    Clock::time_point now{};
    EXPECT_EQ(throttle.WaitLeft(address, now), 0s);
    for (auto expected : {1s, 2s, 4s, 8s, 16s, 30s, 30s}) {
        throttle.Failed(address, now);
        EXPECT_EQ(throttle.WaitLeft(address, now), expected);
        EXPECT_EQ(throttle.WaitLeft(address, now + expected - 1ms), 1ms);
        now += expected;
        EXPECT_EQ(throttle.WaitLeft(address, now), 0s);
    }
    EXPECT_EQ(throttle.WaitLeft(inet_addr("192.168.1.21"), now - 1s), 0s);
}

TEST(LoginThrottleTest, ASuccessOrAQuietSpellClearsTheAddress) {
    LoginThrottle throttle;
    const std::uint32_t address = inet_addr("192.168.1.20");
    Clock::time_point now{};
    for (int failure = 0; failure < 4; ++failure) throttle.Failed(address, now);
    throttle.Succeeded(address);
    throttle.Failed(address, now);
    EXPECT_EQ(throttle.WaitLeft(address, now), 1s);

    // Four more failures: the fifth in all waits 16 s. Shortly before ten quiet minutes are
    // over, a sixth still counts; after them, the next failure is a first one again.
    for (int failure = 0; failure < 4; ++failure) throttle.Failed(address, now);
    now += 16s + kLoginFailuresForgotten - 1s;
    throttle.Failed(address, now);
    EXPECT_EQ(throttle.WaitLeft(address, now), 30s);
    now += 30s + kLoginFailuresForgotten;
    throttle.Failed(address, now);
    EXPECT_EQ(throttle.WaitLeft(address, now), 1s);
}

}  // namespace
}  // namespace gw::control
