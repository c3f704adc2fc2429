// The connections whose answer waits on a slow client (see AnswerTail), served on one thread
// with epoll so that no worker waits for a client. A file that the client takes nothing of for
// the send bound (web_timing.h) is cut and the connection reset; one that keeps moving, however
// slowly, is sent to the end. The wait for the client's header lines ends after kDrainBound.
// Take may be called from any thread, Stop too; Run belongs to the sender's thread.
#pragma once

#include <unordered_map>
#include <vector>

#include "platform/thread_annotations.h"
#include "web/answer_tail.h"
#include "web/connection_io.h"
#include "web/connection_limits.h"
#include "web/event_loop.h"

namespace gw::web {

class Sender {
  public:
    Sender() = default;   // throws std::system_error when the kernel refuses its event loop
    ~Sender() = default;  // closes the connections it still holds
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void Take(HeldConnection connection, AnswerTail tail);
    // Until Stop.
    void Run();
    void Stop() { loop_.Stop(); }

  private:
    struct Pending {
        HeldConnection connection;
        AnswerTail tail;
        Clock::time_point deadline;  // no progress by then closes it
    };

    void Adopt();
    void Advance(int fd);
    void CloseExpired(Clock::time_point now);

    EventLoop loop_;
    Mutex mutex_;
    std::vector<Pending> incoming_ GUARDED_BY(mutex_);
    std::unordered_map<int, Pending> held_;  // by descriptor; the sender's thread only
};

}  // namespace gw::web
