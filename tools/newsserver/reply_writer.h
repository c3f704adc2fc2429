// Sends the reply lines of one NNTP session: CR LF line ends, dot-stuffed data blocks, an
// optional pause before every line, an optional cap on the rate, and an optional cut of a data
// block after a byte budget. Used by the session's thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class BufferSocket;

namespace gw::testnews {

class ReplyWriter {
  public:
    // Thrown once a cut data block has sent its budget; the session then closes the connection.
    struct ConnectionCut {};
    // Thrown once a stalled data block has sent its budget; the session then goes silent.
    struct ConnectionStalled {};

    // `pause` waits for the given time and returns false when the server is stopping.
    ReplyWriter(BufferSocket& socket, std::function<bool(std::chrono::milliseconds)> pause);

    void SetLineDelay(std::chrono::milliseconds delay) { delay_ = delay; }
    // At most this many bytes a second, sent in slices a hundredth of a second apart; 0 for no
    // cap.
    void SetRateLimit(uint64_t bytes_per_second) { rate_ = bytes_per_second; }

    void StatusLine(std::string_view text);  // a reply line, sent at once
    // Data lines follow the status line; "." lines get a second dot; EndData sends the ".".
    // With a budget, at most that many bytes of the block are sent, then ConnectionCut (or
    // ConnectionStalled when `stall`).
    void BeginData(std::optional<size_t> budget = std::nullopt, bool stall = false);
    void DataLine(std::string_view text);
    void EndData();
    // Bytes with no line end of their own, sent at once: a piece of a line that goes on.
    void LinePiece(std::string_view bytes);

    size_t bytes_sent() const { return bytes_sent_; }
    // When the last write to the socket began: a client that waited for the whole reply can
    // have sent nothing earlier.
    std::chrono::steady_clock::time_point last_write_started() const { return last_write_started_; }

  private:
    void Append(std::string_view prefix, std::string_view text);
    void Flush();
    void Send(std::string_view bytes);
    size_t PaceSlice(size_t wanted);
    [[noreturn]] void EndOfBudget();

    BufferSocket& socket_;
    std::function<bool(std::chrono::milliseconds)> pause_;
    std::chrono::milliseconds delay_{0};
    uint64_t rate_ = 0;
    std::chrono::steady_clock::time_point paced_until_;  // when the rate allows the next slice
    std::chrono::steady_clock::time_point last_write_started_;
    std::string pending_;
    std::optional<size_t> budget_;
    bool stall_ = false;
    size_t bytes_sent_ = 0;
};

}  // namespace gw::testnews
