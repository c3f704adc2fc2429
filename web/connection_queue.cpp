#include "web/connection_queue.h"

#include <sys/socket.h>

namespace gw::web {

bool ConnectionQueue::Push(WaitingConnection connection) {
    {
        MutexLock lock(mutex_);
        if (stopped_ || waiting_.size() >= kMaxWaiting) return false;
        waiting_.push_back(std::move(connection));
    }
    changed_.notify_one();
    return true;
}

std::optional<WaitingConnection> ConnectionQueue::Take() {
    MutexLock lock(mutex_);
    while (!stopped_ && waiting_.empty()) changed_.wait(lock.native());
    if (stopped_) return std::nullopt;
    WaitingConnection connection = std::move(waiting_.front());
    waiting_.pop_front();
    inProgress_.insert(connection.held.fd());
    return connection;
}

void ConnectionQueue::Done(int fd) {
    MutexLock lock(mutex_);
    inProgress_.erase(fd);
}

void ConnectionQueue::Stop() {
    {
        MutexLock lock(mutex_);
        stopped_ = true;
        // The workers still own these connections; shutting them down only ends their reads and
        // writes. Each is removed by Done before its worker closes it or hands it on.
        for (int fd : inProgress_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
}

}  // namespace gw::web
