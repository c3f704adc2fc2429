// An engine's server, group and header-name lists.
#include <algorithm>
#include <new>

#include "engine/engine_object.h"

namespace gw {
namespace {

// Turns a null argument into an empty string, since a std::string must not be built from a null
// pointer.
std::string TextOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

// Removes the first entry whose `field` equals `name`: 0, or -1 when there is none.
template <typename Entries, typename Field>
int EraseFirst(Entries& entries, const char* name, Field field) {
    // A null name matches nothing, so it returns -1 without searching.
    if (!name) return -1;
    // Entries are owned pointers, hence the dereference before the member pointer; std::string is
    // compared with the C string, so only an exact match counts.
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const auto& entry) { return (*entry).*field == name; });
    if (found == entries.end()) return -1;
    // Later entries move down one index, so an index taken earlier may then name a different
    // entry.
    entries.erase(found);
    return 0;
}

}  // namespace

bool Engine::ListsInUse() const {
    return runInProgress_.load() || jobs_.Active() > 0;
}

int Engine::ServerCount() const {
    return static_cast<int>(state_.servers.size());
}

int Engine::RemoveServer(const char* host) {
    if (ListsInUse()) return -1;
    // Only the first entry with that host is removed; a host added twice keeps one entry.
    return EraseFirst(state_.servers, host, &ServerEntry::host);
}

int Engine::SwapServers(int a, int b) {
    ServerEntry* first = state_.ServerAt(a);
    ServerEntry* second = state_.ServerAt(b);
    if (ListsInUse() || !first || !second) return -1;
    // The entries' contents change places, so pointers handed out stay at their positions.
    std::swap(*first, *second);
    return 0;
}

int Engine::AddGroup(const char* name) {
    if (ListsInUse()) return -1;
    try {
        auto entry = std::make_unique<GroupEntry>();
        entry->name = TextOrEmpty(name);
        // If push_back throws, the list stays unchanged and the new entry is freed by its
        // unique_ptr.
        state_.groups.push_back(std::move(entry));
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int Engine::DelGroup(const char* name) {
    if (ListsInUse()) return -1;
    return EraseFirst(state_.groups, name, &GroupEntry::name);
}

int Engine::FlushGroups() {
    if (ListsInUse()) return -1;
    state_.groups.clear();
    return 0;
}

int Engine::AddServer(const char* host, const char* user, const char* password, int port) {
    if (ListsInUse()) return -1;
    try {
        auto entry = std::make_unique<ServerEntry>();
        entry->host = TextOrEmpty(host);
        entry->user = TextOrEmpty(user);
        entry->password = TextOrEmpty(password);
        // Only the low 16 bits of port are kept, and 0 there means the default: 119 stays 119, 0
        // and 65536 both give kDefaultNntpPort, -1 gives 65535.
        auto low16 = static_cast<uint16_t>(port);
        entry->port = low16 == 0 ? kDefaultNntpPort : low16;
        state_.servers.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        // Out of memory is not among this function's results: the list stays as it was.
        return 0;
    }
    return 0;
}

// There is no ListsInUse check here; the entry lives in its own allocation, so the pointer does
// not move when the vector grows.
int Engine::GetServer(int index, ServerEntry** entry) {
    ServerEntry* found = state_.ServerAt(index);
    if (!found || !entry) return -1;
    *entry = found;
    return 0;
}

int Engine::FlushServers() {
    if (ListsInUse()) return -1;
    state_.servers.clear();
    return 0;
}

int Engine::AddHeaders(const char* name) {
    // Unlike the other lists, this one is not guarded by ListsInUse; it holds at most
    // kMaxHeaderNames names, and StartRun replaces it with its one scanned header.
    if (state_.headerNames.size() >= kMaxHeaderNames) return -1;
    state_.headerNames.emplace_back(name ? name : "");
    return 0;
}

int Engine::FlushHeaders() {
    // Flushing a list that is already empty counts as a failure.
    if (state_.headerNames.empty()) return -1;
    state_.headerNames.clear();
    return 0;
}

}  // namespace gw
