// The I/O threads behind IoChannel: the requests waiting for their sockets, one poll over all
// of them per thread, and the transfers. Any thread may call the public members.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "sockets/io_channel.h"

namespace wirelib {

// One queued read or write: a copy of what its IoChannel held, so that the object may go while
// the request is served.
struct IoRequest {
    uint64_t serial = 0;
    uint64_t owner = 0;  // the id of the IoChannel that queued it
    int operation = IoChannel::kRead;
    unsigned int socket = 0;
    char* buffer = nullptr;
    int length = 0;
    int sent = 0;  // of a write, so far
    IoChannel::Completion callback = nullptr;
    void* context = nullptr;
};

// Calls the request's callback with bytes, errno set to error.
void Complete(const IoRequest& request, int bytes, int error);

class IoPool {
  public:
    explicit IoPool(int threads);
    ~IoPool();
    IoPool(const IoPool&) = delete;
    IoPool& operator=(const IoPool&) = delete;

    // Starts the threads, each holding the pool alive until it ends.
    static void Start(const std::shared_ptr<IoPool>& pool);
    // Ends and joins the threads; one calling it from inside a callback is left to end itself.
    void Stop();

    void Submit(IoRequest request);
    // Removes and returns the waiting requests of an IoChannel.
    std::vector<IoRequest> Cancel(uint64_t owner);
    // Cancels socket's waiting requests (completing them with -1), waits out any transfer on
    // it, then closes it; the result of close.
    int CloseSocket(unsigned int socket);

    int threads() const { return static_cast<int>(wake_.size()); }

  private:
    void Run(size_t index);
    void Serve(uint64_t serial, short revents);
    void WakeAll();

    std::mutex lock_;
    std::condition_variable idle_;          // a transfer ended
    std::deque<IoRequest> pending_;         // guarded by lock_
    std::multiset<unsigned int> inFlight_;  // sockets being transferred on; guarded by lock_
    std::set<unsigned int> closing_;        // sockets Disconnect is closing; guarded by lock_
    uint64_t nextSerial_ = 1;               // guarded by lock_
    bool stopping_ = false;                 // guarded by lock_
    std::vector<int> wake_;                 // one eventfd per thread, fixed at construction
    std::vector<std::thread> threads_;      // set by Start, then touched only by Stop
};

}  // namespace wirelib
