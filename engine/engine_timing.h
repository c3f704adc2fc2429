// An engine's waits. The shipped values are those below; a test makes its engine with shorter
// ones so that retry and drain paths run quickly.
#pragma once

#include <chrono>

namespace gw {

struct EngineTiming {
    std::chrono::milliseconds connectRetryPause{3000};   // between connection attempts
    std::chrono::milliseconds drainPoll{1000};           // engine thread waiting for downloads
    std::chrono::milliseconds queueFullPoll{250};        // the scan waiting for room in the queue
    std::chrono::milliseconds transferRetryPause{1000};  // before an article is asked again
};

}  // namespace gw
