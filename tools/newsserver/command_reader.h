// Reads the command lines of one NNTP session on a thread of its own, as they arrive, so that a
// client may send several before the first is answered. Each line is stamped with the time its
// line end was read and waits in order for the session's thread, which takes it with Next. At
// most kMaxWaiting lines wait; beyond that the reader stops reading until one is taken, so a
// client that never reads its replies is held back by TCP, not by the server's memory.
//
// The reader thread owns the socket's read side; the session's thread may write meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"

class BufferSocket;

namespace gw::testnews {

class CommandReader {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxCommandLength = 512;  // a longer line keeps only this much
    static constexpr size_t kMaxWaiting = 256;

    struct Command {
        std::string line;  // without its line end
        bool too_long = false;
        Clock::time_point arrived;
    };

    explicit CommandReader(BufferSocket& socket) : socket_(socket) {}
    ~CommandReader() { Stop(); }
    CommandReader(const CommandReader&) = delete;
    CommandReader& operator=(const CommandReader&) = delete;

    void Start();  // starts the reader thread; throws std::system_error when it cannot
    // Ends reading (the socket's read side is shut down) and joins the thread. Idempotent.
    void Stop() EXCLUDES(mutex_);

    // The next line, waiting for it; none once the client closed (or the server shut the socket
    // down) and every line read before was taken.
    std::optional<Command> Next() EXCLUDES(mutex_);
    // The next line if it has already arrived, without waiting.
    std::optional<Command> TakeWaiting() EXCLUDES(mutex_);
    // True when a line waits that arrived before `time`.
    bool ArrivedBefore(Clock::time_point time) const EXCLUDES(mutex_);

  private:
    void Read() EXCLUDES(mutex_);
    bool ReadLine(Command& command);
    void Hand(std::vector<Command>& batch) EXCLUDES(mutex_);
    std::optional<Command> Take(bool wait) EXCLUDES(mutex_);

    BufferSocket& socket_;  // its read side: the reader thread's only
    mutable Mutex mutex_;
    std::condition_variable changed_;  // a line arrived, one was taken, or reading ended
    std::deque<Command> waiting_ GUARDED_BY(mutex_);
    bool ended_ GUARDED_BY(mutex_) = false;     // no further line will arrive
    bool stopping_ GUARDED_BY(mutex_) = false;  // Stop was called: stop waiting for room
    std::thread thread_;                        // the session's thread starts and joins it
};

}  // namespace gw::testnews
