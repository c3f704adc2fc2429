/*
 * ConnectionLimits counts held connections per client address and in all, under mutex_.
 * HeldConnection owns a socket and, while limits_ is set, one hold, which Close releases after
 * closing the socket. Moves null the source's limits_, so each hold is released once.
 */
#include "web/connection_limits.h"

#include <sys/socket.h>

#include <utility>

namespace gw::web {

ConnectionLimits::Verdict ConnectionLimits::TryHold(uint32_t address) {
    MutexLock lock(mutex_);
    size_t& fromAddress = perAddress_[address];
    if (fromAddress >= kMaxPerAddress) return Verdict::AddressFull;
    if (inAll_ >= kMaxInAll) {
        // operator[] inserted a zero entry; erasing it keeps refused new addresses out of the map.
        if (fromAddress == 0) perAddress_.erase(address);
        return Verdict::AllFull;
    }
    ++fromAddress;
    ++inAll_;
    return Verdict::Held;
}

void ConnectionLimits::Release(uint32_t address) {
    MutexLock lock(mutex_);
    auto held = perAddress_.find(address);
    if (held == perAddress_.end()) return;
    --inAll_;
    if (--held->second == 0) perAddress_.erase(held);
}

HeldConnection::HeldConnection(HeldConnection&& other) noexcept
    : fd_(std::move(other.fd_)),
      address_(other.address_),
      limits_(std::exchange(other.limits_, nullptr)) {}

HeldConnection& HeldConnection::operator=(HeldConnection&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::move(other.fd_);
        address_ = other.address_;
        limits_ = std::exchange(other.limits_, nullptr);
    }
    return *this;
}

void HeldConnection::ResetOnClose() {
    // l_onoff 1 with l_linger 0 makes the later close send a reset instead of an orderly close.
    linger reset{1, 0};
    setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

void HeldConnection::Close() {
    fd_.Reset();
    if (limits_ != nullptr) std::exchange(limits_, nullptr)->Release(address_);
}

}  // namespace gw::web
