/*
 * Turns the backend's views into the text of a server-sent event stream that libmicrohttpd reads a
 * chunk at a time through Read. When its buffer is empty, Read waits on the shared StreamShutdown
 * until the next event time and then builds the next batch with AddEvents; a server stop ends that
 * wait and the stream.
 */
#include "control/event_stream.h"

#include <microhttpd.h>

#include <algorithm>
#include <cstring>

#include "control/json_views.h"

namespace gw::control {
namespace {

// Log lines sent at most in one event; the log keeps a few hundred.
constexpr std::size_t kLogLinesPerEvent = 500;

}  // namespace

void StreamShutdown::Stop() {
    MutexLock lock(mutex_);
    stopping_ = true;
    stopped_.notify_all();
}

bool StreamShutdown::WaitFor(std::chrono::steady_clock::duration bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    MutexLock lock(mutex_);
    while (!stopping_ &&
           stopped_.wait_until(lock.native(), deadline) == std::cv_status::no_timeout) {
    }
    return stopping_;
}

ssize_t EventStream::Read(char* buffer, std::size_t max) {
    while (pending_.empty()) {
        // On the first read nextEvents_ is still the clock's zero point, so the bound is negative,
        // the wait returns at once and the opening events are built without delay.
        if (shutdown_.WaitFor(nextEvents_ - std::chrono::steady_clock::now()))
            return MHD_CONTENT_READER_END_OF_STREAM;
        AddEvents();
    }
    const std::size_t count = std::min(max, pending_.size());
    std::memcpy(buffer, pending_.data(), count);
    pending_.erase(0, count);
    return static_cast<ssize_t>(count);
}

void EventStream::AddEvents() {
    nextEvents_ = std::chrono::steady_clock::now() + kEventInterval;
    if (!opened_) pending_ += ": gleanwire events\n\n";
    // Status goes out in every batch; queue and history go out only on the first batch or when
    // their text differs from what was last sent.
    AddEvent("status", JsonText(StatusJson(backend_.Status())));
    std::string queue = JsonText(JobsJson(backend_.Queue()));
    if (!opened_ || queue != lastQueue_) AddEvent("queue", queue);
    lastQueue_ = std::move(queue);
    std::string history = JsonText(JobsJson(backend_.History()));
    if (!opened_ || history != lastHistory_) AddEvent("history", history);
    lastHistory_ = std::move(history);
    auto lines = backend_.LogLines(lastLogLine_, kLogLinesPerEvent);
    if (!lines.empty()) {
        // The number of the last line sent is handed to the next LogLines call.
        lastLogLine_ = lines.back().number;
        AddEvent("log", JsonText(LogJson(lines)));
    }
    opened_ = true;
}

void EventStream::AddEvent(const char* name, const std::string& data) {
    pending_ += std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

}  // namespace gw::control
