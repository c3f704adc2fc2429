// Which clients the web server admits: 127.0.0.1 always; with access control enabled, only the
// listed addresses besides; without it, everyone. Any thread may call every member.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace gw::web {

class AccessList {
  public:
    AccessList(bool enabled, std::vector<uint32_t> addresses)
        : enabled_(enabled), addresses_(std::move(addresses)) {}

    // Addresses are IPv4 in network byte order, as inet_addr returns them.
    void Add(uint32_t address);  // a listed address is appended again
    void Clear();
    void Enable(bool enabled);
    bool Admits(uint32_t address) const;

  private:
    mutable std::mutex mutex_;
    bool enabled_;                     // guarded by mutex_
    std::vector<uint32_t> addresses_;  // guarded by mutex_
};

}  // namespace gw::web
