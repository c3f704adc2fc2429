#include "web/connection_queue.h"

#include <sys/socket.h>
#include <unistd.h>

namespace gw::web {

ConnectionQueue::~ConnectionQueue() {
    for (const WaitingConnection& connection : waiting_)
        ::close(static_cast<int>(connection.handle));
}

bool ConnectionQueue::Push(WaitingConnection connection) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || waiting_.size() >= kMaxWaiting) return false;
        waiting_.push_back(connection);
    }
    changed_.notify_one();
    return true;
}

std::optional<WaitingConnection> ConnectionQueue::Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || !waiting_.empty(); });
    if (stopped_) return std::nullopt;
    WaitingConnection connection = waiting_.front();
    waiting_.pop_front();
    inProgress_.insert(connection.handle);
    return connection;
}

void ConnectionQueue::Done(unsigned int handle) {
    std::lock_guard lock(mutex_);
    inProgress_.erase(handle);
}

void ConnectionQueue::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // The workers still own these handles; shutting them down only ends their reads and
        // writes. Each handle is removed by Done before its worker closes it.
        for (unsigned int handle : inProgress_) ::shutdown(static_cast<int>(handle), SHUT_RDWR);
    }
    changed_.notify_all();
}

}  // namespace gw::web
