#include "sockets/host_cache.h"

#include <mutex>
#include <string>
#include <vector>

namespace wirelib {

namespace {

struct HostCache {
    std::mutex mutex;
    std::vector<std::pair<std::string, SockAddress>> entries;  // oldest first; guarded by mutex
};

// Never destroyed: threads may still resolve names while the process exits.
HostCache& Cache() {
    static HostCache* cache = new HostCache;
    return *cache;
}

const SockAddress* FindLocked(const HostCache& cache, const char* host) {
    for (auto entry = cache.entries.rbegin(); entry != cache.entries.rend(); ++entry) {
        if (entry->first == host) return &entry->second;
    }
    return nullptr;
}

}  // namespace

bool FindCachedHost(const char* host, SockAddress& address) {
    HostCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    const SockAddress* found = FindLocked(cache, host);
    if (found == nullptr) return false;
    address = *found;
    return true;
}

void CacheHost(const char* host, const SockAddress& address) {
    HostCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    if (FindLocked(cache, host) == nullptr) cache.entries.emplace_back(host, address);
}

int CachedHostCount() {
    HostCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    return static_cast<int>(cache.entries.size());
}

}  // namespace wirelib
