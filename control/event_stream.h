// One client's server-sent event stream (/api/v1/events): a comment line when it opens, then
// about every second "event: status", and "event: queue", "event: history" and "event: log"
// whenever they have changed; each event's data is the JSON the matching API route gives.
//
// A stream is read by the one thread that serves its connection, which it holds while it waits
// for the next second; StreamShutdown ends every such wait at once when the server stops.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <string>

#include "control/control_backend.h"
#include "platform/thread_annotations.h"

namespace gw::control {

inline constexpr std::chrono::seconds kEventInterval{1};

// Any thread may call every member.
class StreamShutdown {
  public:
    void Stop();
    // Waits up to `bound`; true as soon as the server is stopping.
    bool WaitFor(std::chrono::steady_clock::duration bound);

  private:
    Mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ GUARDED_BY(mutex_) = false;
};

class EventStream {
  public:
    EventStream(ControlBackend& backend, StreamShutdown& shutdown)
        : backend_(backend), shutdown_(shutdown) {}

    // Up to `max` next bytes of the stream, waiting for the next events when none are ready;
    // -1 once the server stops.
    ssize_t Read(char* buffer, std::size_t max);

  private:
    void AddEvents();
    void AddEvent(const char* name, const std::string& data);

    ControlBackend& backend_;
    StreamShutdown& shutdown_;
    std::string pending_;  // written next
    bool opened_ = false;
    std::chrono::steady_clock::time_point nextEvents_;
    std::string lastQueue_;
    std::string lastHistory_;
    std::uint64_t lastLogLine_ = 0;
};

}  // namespace gw::control
