// The engine's waits. The shipped values are those below; tests shorten them so that retry
// and drain paths run quickly, and nothing else changes them.
#pragma once

#include <chrono>

namespace gw {

struct EngineTiming {
    std::chrono::milliseconds connectRetryPause{3000};  // between connection attempts
    std::chrono::milliseconds drainPoll{1000};          // engine thread waiting for downloads
    std::chrono::milliseconds queueFullPoll{250};       // QueueJob waiting for room
};

EngineTiming CurrentEngineTiming();
void SetEngineTiming(const EngineTiming& timing);

}  // namespace gw
