/*
 * Every member takes mutex_ around enabled_ and addresses_. Admits passes loopback before locking,
 * then admits everyone while disabled and only listed addresses while enabled, scanning the list
 * linearly.
 */
#include "web/access_list.h"

#include <arpa/inet.h>

#include <algorithm>

namespace gw::web {

void AccessList::Add(uint32_t address) {
    std::lock_guard lock(mutex_);
    addresses_.push_back(address);
}

void AccessList::Clear() {
    std::lock_guard lock(mutex_);
    addresses_.clear();
}

void AccessList::Enable(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

bool AccessList::Admits(uint32_t address) const {
    if (address == htonl(INADDR_LOOPBACK)) return true;
    std::lock_guard lock(mutex_);
    return !enabled_ ||
           std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

}  // namespace gw::web
