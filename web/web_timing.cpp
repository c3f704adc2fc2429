#include "web/web_timing.h"

#include <atomic>

namespace gw::web {
namespace {

using Millis = std::chrono::milliseconds;

// Read by the workers and the sender while a test may set it.
std::atomic<Millis::rep> sendBound{WebTiming{}.sendBound.count()};

}  // namespace

WebTiming CurrentWebTiming() {
    return {Millis(sendBound.load(std::memory_order_relaxed))};
}

void SetWebTiming(const WebTiming& timing) {
    sendBound.store(timing.sendBound.count(), std::memory_order_relaxed);
}

}  // namespace gw::web
