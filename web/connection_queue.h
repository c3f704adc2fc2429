// Accepted connections waiting for a worker, and the connections the workers are serving.
// The listener pushes, the workers take and report done, the owner stops it; any thread may
// call every member.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

#include "web/connection_io.h"

namespace gw::web {

struct WaitingConnection {
    unsigned int handle;
    Clock::time_point deadline;  // for the request line
};

class ConnectionQueue {
  public:
    static constexpr size_t kMaxWaiting = 100;

    ConnectionQueue() = default;
    ConnectionQueue(const ConnectionQueue&) = delete;
    ConnectionQueue& operator=(const ConnectionQueue&) = delete;
    ~ConnectionQueue();  // closes the connections still waiting

    // False (the caller keeps and closes the handle) when kMaxWaiting wait or it has stopped.
    bool Push(WaitingConnection connection);
    // The oldest waiting connection, now counted as in progress; none once stopped.
    std::optional<WaitingConnection> Take();
    // The worker is done with handle and is about to close it.
    void Done(unsigned int handle);
    // Takes nothing more, wakes every waiting worker and cuts the connections in progress, so
    // that their workers end at once.
    void Stop();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;                   // guarded by mutex_
    std::deque<WaitingConnection> waiting_;  // guarded by mutex_
    std::set<unsigned int> inProgress_;      // guarded by mutex_
};

}  // namespace gw::web
