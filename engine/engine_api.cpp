// The DE_ functions over the engine's lists and switches, and the debug log.
#include <algorithm>
#include <new>

#include "engine/engine_state.h"
#include "engine/job_queue.h"
#include "engine/server_read.h"

namespace gw {
namespace {

// Opened by DE_SetDebug with "w+", so each enabling truncates the file.
constexpr const char* kDebugLogPath = "./gleanwire.log";

std::string TextOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

// Removes the first entry whose `field` equals `name`: 0, or -1 when there is none.
template <typename Entries, typename Field>
int EraseFirst(Entries& entries, const char* name, Field field) {
    // A null name matches nothing; each entry is reached through the pointer it holds, so both the
    // server and the group list work here.
    if (!name) return -1;
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const auto& entry) { return (*entry).*field == name; });
    if (found == entries.end()) return -1;
    entries.erase(found);
    return 0;
}

bool ValidIndex(int index) {
    return index >= 0 && index < ServerCount();
}

int AtLeastOne(int value) {
    return std::max(value, 1);
}

}  // namespace

// The list functions refuse while a run is in progress or ActiveJobs reports any job, since the
// engine thread and the workers read the entries.
bool ListsInUse() {
    return Engine().runInProgress.load() || ActiveJobs() > 0;
}

// Created on first use and never deleted, so it outlives any thread still reading it when the
// process ends.
EngineState& Engine() {
    static EngineState* const state = new EngineState;
    return *state;
}

ServerEntry* ServerAt(int index) {
    return ValidIndex(index) ? Engine().servers[static_cast<size_t>(index)].get() : nullptr;
}

int ServerCount() {
    return static_cast<int>(Engine().servers.size());
}

int RemoveServer(const char* host) {
    if (ListsInUse()) return -1;
    return EraseFirst(Engine().servers, host, &ServerEntry::host);
}

int SwapServers(int a, int b) {
    if (ListsInUse() || !ValidIndex(a) || !ValidIndex(b)) return -1;
    // The entries' contents change places, so pointers handed out stay at their positions.
    std::swap(*Engine().servers[static_cast<size_t>(a)], *Engine().servers[static_cast<size_t>(b)]);
    return 0;
}

}  // namespace gw

using gw::Engine;

void DE_StopEngine() {
    // Clears the switch first, then calls CancelRequested; queued downloads are not touched.
    gw::StoreSwitch(Engine().running, 0);
    gw::CancelRequested();
}

void DE_SetDebug(int on) {
    std::FILE*& log = Engine().debugLog;
    // Any open log is closed first, so enabling twice truncates and reopens the file; a failed
    // fopen leaves debugLog null.
    if (log) std::fclose(log);
    log = on ? std::fopen(gw::kDebugLogPath, "w+") : nullptr;
}

int DE_SetSpam(int limit) {
    gw::StoreSwitch(Engine().spamLimit, limit);
    return limit;
}

int DE_SetRecycle(int on) {
    gw::StoreSwitch(Engine().recycle, on);
    return on;
}

void DE_SkipGroup() {
    gw::StoreSwitch(Engine().skipGroup, 1);
}

int DE_SkipServer() {
    // With a single server the switch stays clear, yet the count is still returned.
    int count = gw::ServerCount();
    if (count > 1) gw::StoreSwitch(Engine().skipServer, 1);
    return count;
}

int DE_SetReadTimeout(int seconds) {
    // Example: 0 or -5 stores and returns 1; 30 stays 30.
    gw::StoreSwitch(Engine().readTimeoutSeconds, gw::AtLeastOne(seconds));
    return gw::AtLeastOne(seconds);
}

int DE_SetMaxPendingPosts(int count) {
    gw::StoreSwitch(Engine().maxPendingPosts, gw::AtLeastOne(count));
    return gw::AtLeastOne(count);
}

int DE_SetWriteBlockSize(int bytes) {
    // Example: 1000 becomes kMinWriteBlockBytes (8192), and 64 MiB becomes kMaxWriteBlockBytes (16
    // MiB).
    const int kept = std::clamp(bytes, gw::kMinWriteBlockBytes, gw::kMaxWriteBlockBytes);
    gw::StoreSwitch(Engine().writeBlockBytes, kept);
    return kept;
}

int DE_SetMaxFileSize(uint32_t bytes) {
    // Stored as given with no clamp; kNoFileSizeLimit means no limit.
    Engine().maxFileBytes.store(bytes, std::memory_order_relaxed);
    return 0;
}

int DE_AddGroup(const char* name) {
    if (gw::ListsInUse()) return -1;
    try {
        auto entry = std::make_unique<GroupEntry>();
        // A null name gives an empty group name rather than a failure.
        entry->name = gw::TextOrEmpty(name);
        Engine().groups.push_back(std::move(entry));
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int DE_DelGroup(const char* name) {
    if (gw::ListsInUse()) return -1;
    return gw::EraseFirst(Engine().groups, name, &GroupEntry::name);
}

int DE_FlushGroups() {
    if (gw::ListsInUse()) return -1;
    Engine().groups.clear();
    return 0;
}

int DE_AddServer(const char* host, const char* user, const char* password, int port) {
    if (gw::ListsInUse()) return -1;
    try {
        auto entry = std::make_unique<ServerEntry>();
        entry->host = gw::TextOrEmpty(host);
        entry->user = gw::TextOrEmpty(user);
        entry->password = gw::TextOrEmpty(password);
        // Only the low 16 bits count: 65536 wraps to 0 and so becomes 119, and 70000 becomes 4464.
        auto low16 = static_cast<uint16_t>(port);
        entry->port = low16 == 0 ? gw::kDefaultNntpPort : low16;
        Engine().servers.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        // The list stays as it was; the result is 0 all the same.
    }
    return 0;
}

int DE_GetServer(int index, ServerEntry** entry) {
    ServerEntry* found = gw::ServerAt(index);
    // A null out pointer also gives -1; otherwise the pointer into the list is handed out, and it
    // stays valid until the entry is erased or the list cleared.
    if (!found || !entry) return -1;
    *entry = found;
    return 0;
}

int DE_FlushServers() {
    if (gw::ListsInUse()) return -1;
    Engine().servers.clear();
    return 0;
}
