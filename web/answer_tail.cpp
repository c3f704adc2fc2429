/*
 * Advance sends what the socket takes of the file, shuts down the write side once, then drains the
 * client's unread header lines. It stops on the empty line, the client's close, a read error, or
 * kMaxDrainBytes. The finder is first fed the bytes read along with the request line, so headers
 * already complete skip the drain.
 */
#include "web/answer_tail.h"

#include <sys/socket.h>

#include <cerrno>

namespace gw::web {
namespace {

constexpr size_t kDrainChunk = 4096;

}  // namespace

bool HeaderEndFinder::Feed(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n') {
            // A line feed after zero counted characters is the empty line. \r is never counted, so
            // \r\n\r\n and \n\n both end the headers.
            if (lineLength_ == 0) return true;
            lineLength_ = 0;
        } else if (c != '\r') {
            ++lineLength_;
        }
    }
    return false;
}

AnswerTail::AnswerTail(std::optional<FileBody> body, std::string_view readPastLine)
    : body_(std::move(body)),
      stage_(body_ ? Stage::Sending : Stage::Draining),
      headerEnded_(headerEnd_.Feed(readPastLine)) {}

AnswerTail::Stage AnswerTail::Advance(int fd) {
    if (stage_ == Stage::Sending) {
        SendProgress progress = SendAvailable(fd, *body_);
        if (progress == SendProgress::Blocked) return stage_;
        // A failed send goes straight to Done, with no shutdown or drain.
        if (progress == SendProgress::Failed) return stage_ = Stage::Done;
        stage_ = Stage::Draining;
    }
    if (stage_ != Stage::Draining) return stage_;
    if (!shutDown_) {
        if (::shutdown(fd, SHUT_WR) != 0) return stage_ = Stage::Done;
        shutDown_ = true;
    }
    if (headerEnded_ || DrainAvailable(fd)) stage_ = Stage::Done;
    return stage_;
}

bool AnswerTail::DrainAvailable(int fd) {
    char scratch[kDrainChunk];
    for (;;) {
        ssize_t count = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (count < 0 && errno == EINTR) continue;
        // Nothing more yet; the next Advance resumes the drain.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (count <= 0) return true;
        drained_ += static_cast<size_t>(count);
        if (headerEnd_.Feed({scratch, static_cast<size_t>(count)}) || drained_ >= kMaxDrainBytes)
            return true;
    }
}

}  // namespace gw::web
