// Connections with a complete request line waiting for a worker, and the connections the workers
// are serving. The listener pushes, the workers take and report done, the owner stops it; any
// thread may call every member.
#pragma once

#include <condition_variable>
#include <deque>
#include <optional>
#include <set>

#include "platform/thread_annotations.h"
#include "web/connection_io.h"
#include "web/connection_limits.h"

namespace gw::web {

struct WaitingConnection {
    HeldConnection held;
    RequestStart request;  // complete or too long once queued
};

class ConnectionQueue {
  public:
    static constexpr size_t kMaxWaiting = 100;

    ConnectionQueue() = default;
    ConnectionQueue(const ConnectionQueue&) = delete;
    ConnectionQueue& operator=(const ConnectionQueue&) = delete;
    ~ConnectionQueue() = default;  // closes the connections still waiting

    // False, and the connection is closed, when kMaxWaiting wait or it has stopped.
    bool Push(WaitingConnection connection);
    // The oldest waiting connection, now counted as in progress; none once stopped.
    std::optional<WaitingConnection> Take();
    // The worker is done with fd and is about to close it or hand it on.
    void Done(int fd);
    // Takes nothing more, wakes every waiting worker and cuts the connections in progress, so
    // that their workers end at once.
    void Stop();

  private:
    Mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ GUARDED_BY(mutex_) = false;
    std::deque<WaitingConnection> waiting_ GUARDED_BY(mutex_);
    std::set<int> inProgress_ GUARDED_BY(mutex_);
};

}  // namespace gw::web
