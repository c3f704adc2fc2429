// Waiting in tests for something another thread or process does: look, and look again every
// few milliseconds, until it holds or the bound has passed. Every wait in a test has a bound;
// none asserts how long it took.
#pragma once

#include <chrono>
#include <thread>

namespace gw::test {

inline constexpr std::chrono::milliseconds kWaitStep{5};

// True as soon as done() holds; false once `bound` has passed without it. A shorter step suits
// a wait that is repeated many times over.
template <typename Done>
bool WaitUntil(Done done, std::chrono::steady_clock::duration bound,
               std::chrono::steady_clock::duration step = kWaitStep) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace gw::test
