// How many connections the server holds, in all and per client address, from accept to close
// (waiting for a request line, queued, served, or still being sent to). The listener asks
// before it keeps a new connection; each held connection gives its place back when it closes.
// Any thread may call every member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "platform/thread_annotations.h"
#include "web/unique_fd.h"

namespace gw::web {

class ConnectionLimits {
  public:
    static constexpr size_t kMaxInAll = 512;
    static constexpr size_t kMaxPerAddress = 128;

    enum class Verdict { Held, AddressFull, AllFull };

    // Counts one more connection from address (IPv4, network byte order) unless that reaches a
    // bound; AddressFull when both bounds are reached.
    Verdict TryHold(uint32_t address);
    void Release(uint32_t address);

  private:
    Mutex mutex_;
    size_t inAll_ GUARDED_BY(mutex_) = 0;
    std::unordered_map<uint32_t, size_t> perAddress_ GUARDED_BY(mutex_);
};

// One connection counted by ConnectionLimits: closing it gives its place back. Moves, never
// copies; used by one thread at a time.
class HeldConnection {
  public:
    HeldConnection() = default;
    // Takes over fd, already counted for address by limits.TryHold.
    HeldConnection(int fd, uint32_t address, ConnectionLimits& limits)
        : fd_(fd), address_(address), limits_(&limits) {}
    HeldConnection(HeldConnection&& other) noexcept;
    HeldConnection& operator=(HeldConnection&& other) noexcept;
    ~HeldConnection() { Close(); }

    int fd() const { return fd_.get(); }
    uint32_t address() const { return address_; }
    // The close resets the connection instead of ending it in order, so that the kernel drops
    // at once what it still holds for a client that stopped reading.
    void ResetOnClose();

  private:
    void Close();

    UniqueFd fd_;
    uint32_t address_ = 0;
    ConnectionLimits* limits_ = nullptr;  // null once moved from
};

}  // namespace gw::web
