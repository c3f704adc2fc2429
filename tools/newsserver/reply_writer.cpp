#include "tools/newsserver/reply_writer.h"

#include <sys/socket.h>

#include <algorithm>

#include "sockets/sockets.h"

namespace gw::testnews {
namespace {

constexpr size_t kFlushThreshold = 64 * 1024;  // data lines are batched up to this size
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kDotStuffing = ".";
constexpr std::chrono::milliseconds kRateSlice{10};  // a capped rate sends this often

}  // namespace

ReplyWriter::ReplyWriter(BufferSocket& socket, std::function<bool(std::chrono::milliseconds)> pause)
    : socket_(socket), pause_(std::move(pause)) {}

void ReplyWriter::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t slice = PaceSlice(bytes.size());
        last_write_started_ = std::chrono::steady_clock::now();
        int sent = socket_.write(bytes.data(), static_cast<int>(slice), MSG_NOSIGNAL);
        if (sent <= 0) throw Socket::WriteFail();
        bytes.remove_prefix(static_cast<size_t>(sent));
        bytes_sent_ += static_cast<size_t>(sent);
        if (rate_ > 0) paced_until_ += std::chrono::nanoseconds(sent * 1'000'000'000ULL / rate_);
    }
}

// Under a rate cap, waits until the next slice is due and returns its size; else all of it.
// The schedule runs on from the last slice, so rounding a wait up costs nothing in the long
// run; after an idle spell it starts afresh, so no burst is saved up.
size_t ReplyWriter::PaceSlice(size_t wanted) {
    if (rate_ == 0) return wanted;
    auto now = std::chrono::steady_clock::now();
    if (now > paced_until_ + kRateSlice) paced_until_ = now;
    for (; now < paced_until_; now = std::chrono::steady_clock::now()) {
        if (!pause_(std::chrono::ceil<std::chrono::milliseconds>(paced_until_ - now)))
            throw ConnectionCut();
    }
    const uint64_t slice = std::max<uint64_t>(1, rate_ / (std::chrono::seconds(1) / kRateSlice));
    return static_cast<size_t>(std::min<uint64_t>(wanted, slice));
}

void ReplyWriter::Flush() {
    Send(pending_);
    pending_.clear();
}

// With a delay every line goes out on its own after the pause, as from a slow server. A line
// is `prefix` (a stuffed dot or nothing), `text` and CR LF.
void ReplyWriter::Append(std::string_view prefix, std::string_view text) {
    if (delay_.count() > 0 && !pause_(delay_)) throw ConnectionCut();
    const size_t size = prefix.size() + text.size() + kLineEnd.size();
    if (budget_ && size > *budget_) {
        const std::string line = std::string(prefix) + std::string(text) + std::string(kLineEnd);
        pending_.append(line, 0, *budget_);
        Flush();
        EndOfBudget();
    }
    if (budget_) *budget_ -= size;
    pending_.append(prefix).append(text).append(kLineEnd);
    if (delay_.count() > 0 || pending_.size() >= kFlushThreshold) Flush();
}

void ReplyWriter::StatusLine(std::string_view text) {
    budget_.reset();
    Append({}, text);
    Flush();
}

void ReplyWriter::BeginData(std::optional<size_t> budget, bool stall) {
    budget_ = budget;
    stall_ = stall;
}

void ReplyWriter::EndOfBudget() {
    if (stall_) throw ConnectionStalled();
    throw ConnectionCut();
}

void ReplyWriter::DataLine(std::string_view text) {
    Append(text.starts_with('.') ? kDotStuffing : std::string_view(), text);
}

void ReplyWriter::LinePiece(std::string_view bytes) {
    Flush();
    Send(bytes);
}

void ReplyWriter::EndData() {
    Append({}, ".");
    Flush();
    bool cut = budget_.has_value();
    budget_.reset();
    if (cut) EndOfBudget();
}

}  // namespace gw::testnews
