// The end of an answer, which waits on the client: the rest of a file, then the close of the
// sending side, then the client's header lines, read and dropped (up to their end, the client's
// close, or kMaxDrainBytes), because closing with them unread would reset the connection and cut
// the end of the answer while the client still reads it. A worker takes it as far as the client
// allows without waiting and leaves the rest to the sender. Used by one thread at a time.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "web/send_file.h"

namespace gw::web {

// How long, and how much, a finished answer waits for the client's header lines.
inline constexpr auto kDrainBound = std::chrono::seconds(2);
inline constexpr size_t kMaxDrainBytes = 1 << 20;

// Finds the empty line that ends the request's header lines.
class HeaderEndFinder {
  public:
    bool Feed(std::string_view bytes);

  private:
    size_t lineLength_ = 0;  // the request line has just ended
};

class AnswerTail {
  public:
    enum class Stage { Sending, Draining, Done };

    // body: the file still to send, if any; readPastLine: what the client sent after its request
    // line and was already read.
    AnswerTail(std::optional<FileBody> body, std::string_view readPastLine);

    // Goes on as far as the client allows without waiting. fd: the connection, non-blocking
    // while a body remains. Done: the connection may be closed (finished, or failed).
    Stage Advance(int fd);
    Stage stage() const { return stage_; }
    off_t sent() const { return body_ ? body_->offset : 0; }

  private:
    // Reads and drops what the client has sent; true once the drain is over.
    bool DrainAvailable(int fd);

    std::optional<FileBody> body_;
    Stage stage_;
    bool shutDown_ = false;  // the sending side, once the answer is out
    HeaderEndFinder headerEnd_;
    bool headerEnded_ = false;
    size_t drained_ = 0;
};

}  // namespace gw::web
