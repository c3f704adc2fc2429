#include "sockets/host_cache.h"

#include <atomic>
#include <string>
#include <type_traits>

#include "platform/thread_annotations.h"

namespace wirelib {

namespace {

// One resolved name. Entries are linked newest first and never freed: a name, once resolved,
// is kept for the life of the process.
struct HostEntry {
    std::string host;
    SockAddress address;
    const HostEntry* older;
};

struct HostCache {
    gw::Mutex mutex;
    const HostEntry* newest GUARDED_BY(mutex) = nullptr;
    int count GUARDED_BY(mutex) = 0;
};
static_assert(std::is_trivially_destructible_v<HostCache>);

// Constant-initialised, with nothing to tear down at exit: a thread that still resolves a name
// while the process exits finds the cache whole.
HostCache& Cache() {
    constinit static HostCache cache;
    return cache;
}

constinit std::atomic<NameLookupHook> nameLookupHook{nullptr};

const SockAddress* FindLocked(const HostCache& cache, const char* host) REQUIRES(cache.mutex) {
    for (const HostEntry* entry = cache.newest; entry != nullptr; entry = entry->older) {
        if (entry->host == host) return &entry->address;
    }
    return nullptr;
}

}  // namespace

bool FindCachedHost(const char* host, SockAddress& address) {
    HostCache& cache = Cache();
    gw::MutexLock lock(cache.mutex);
    const SockAddress* found = FindLocked(cache, host);
    if (found == nullptr) return false;
    address = *found;
    return true;
}

void CacheHost(const char* host, const SockAddress& address) {
    HostCache& cache = Cache();
    gw::MutexLock lock(cache.mutex);
    if (FindLocked(cache, host) != nullptr) return;
    cache.newest = new HostEntry{host, address, cache.newest};
    ++cache.count;
}

void SetNameLookupHook(NameLookupHook hook) {
    nameLookupHook = hook;
}

void BeforeNameLookup(const char* host) {
    if (NameLookupHook hook = nameLookupHook) hook(host);
}

int CachedHostCount() {
    HostCache& cache = Cache();
    gw::MutexLock lock(cache.mutex);
    return cache.count;
}

}  // namespace wirelib
