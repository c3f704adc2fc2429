#include "download/server_pool.h"

#include <algorithm>

namespace gw {

std::vector<int> AskingOrder(const std::vector<std::unique_ptr<ServerEntry>>& servers) {
    std::vector<int> order;
    for (size_t index = 0; index < servers.size(); ++index) {
        if (servers[index] && servers[index]->enabled) order.push_back(static_cast<int>(index));
    }
    std::stable_sort(order.begin(), order.end(), [&servers](int a, int b) {
        return servers[static_cast<size_t>(a)]->level < servers[static_cast<size_t>(b)]->level;
    });
    return order;
}

bool ServerPool::TryHold(int server, uint32_t limit) {
    MutexLock lock(mutex_);
    uint32_t& held = held_[server];
    if (held >= limit) return false;
    ++held;
    return true;
}

void ServerPool::Release(int server) {
    MutexLock lock(mutex_);
    const auto found = held_.find(server);
    if (found != held_.end() && found->second > 0) --found->second;
}

uint32_t ServerPool::Held(int server) const {
    MutexLock lock(mutex_);
    const auto found = held_.find(server);
    return found == held_.end() ? 0 : found->second;
}

}  // namespace gw
