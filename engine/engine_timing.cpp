/*
 * Keeps a process-wide copy of three of the engine's waits in relaxed atomics, starting from
 * EngineTiming's defaults: SetEngineTiming stores the retry, drain and queue-full waits, and
 * CurrentEngineTiming reads them back while other threads may be setting them.
 */
#include "engine/engine_timing.h"

#include <atomic>

namespace gw {
namespace {

using Millis = std::chrono::milliseconds;

// Read by the engine thread and the workers while a test may set them.
std::atomic<Millis::rep> retryPause{EngineTiming{}.connectRetryPause.count()};
std::atomic<Millis::rep> drainPoll{EngineTiming{}.drainPoll.count()};
std::atomic<Millis::rep> queueFullPoll{EngineTiming{}.queueFullPoll.count()};

}  // namespace

// transferRetryPause is not kept here, so it comes back at its default.
EngineTiming CurrentEngineTiming() {
    return {Millis(retryPause.load(std::memory_order_relaxed)),
            Millis(drainPoll.load(std::memory_order_relaxed)),
            Millis(queueFullPoll.load(std::memory_order_relaxed))};
}

void SetEngineTiming(const EngineTiming& timing) {
    retryPause.store(timing.connectRetryPause.count(), std::memory_order_relaxed);
    drainPoll.store(timing.drainPoll.count(), std::memory_order_relaxed);
    queueFullPoll.store(timing.queueFullPoll.count(), std::memory_order_relaxed);
}

}  // namespace gw
