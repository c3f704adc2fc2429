// When the test news server received one command and when it began to answer it.
#pragma once

#include <chrono>

namespace gw::testnews {

struct CommandTiming {
    std::chrono::steady_clock::time_point arrived;        // its line end was read
    std::chrono::steady_clock::time_point reply_started;  // its reply was about to be sent
};

}  // namespace gw::testnews
