// What one engine is set to and told to work on: the copy of the event table, the switches, and
// the server, group and header-name lists.
//
// The switches are written by the front end and read by the engine thread and the workers
// without a lock (relaxed atomics: a change is seen at the reader's next look). The lists are
// changed by the front end only while no run and no download is in progress
// (Engine::ListsInUse), and read by the engine thread and the workers without a lock.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace gw {

inline constexpr size_t kMaxHeaderNames = 40;

struct EngineState {
    EngineState() = default;
    ~EngineState() {
        if (debugLog) std::fclose(debugLog);
    }
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;

    EngineCallbacks callbacks{};  // copied at the start of a run, before the engine thread starts

    std::atomic<int> running{0};
    std::atomic<int> skipGroup{0};
    std::atomic<int> skipServer{0};
    std::atomic<int> recycle{0};
    std::atomic<int> spamLimit{0};
    std::atomic<int> readTimeoutSeconds{kDefaultReadTimeoutSeconds};
    std::atomic<int> maxPendingPosts{kDefaultMaxPendingPosts};
    std::atomic<int> writeBlockBytes{kDefaultWriteBlockBytes};
    std::atomic<uint32_t> maxFileBytes{kNoFileSizeLimit};
    std::atomic<int> transferRetries{kDefaultTransferRetries};
    // Counts the runs: what workers learn about the servers holds for one run.
    std::atomic<uint32_t> runNumber{0};
    // Articles of the current run fetched from a backup server (level 1 and up).
    std::atomic<uint32_t> backupArticles{0};

    std::FILE* debugLog = nullptr;

    // Entries stay where they are, so DE_GetServer can hand out pointers to them.
    std::vector<std::unique_ptr<ServerEntry>> servers;
    std::vector<std::unique_ptr<GroupEntry>> groups;
    std::vector<std::string> headerNames;

    // An article came from the server at the index: counted when that is a backup.
    void CountArticleFrom(int index) {
        const ServerEntry* server = ServerAt(index);
        if (server != nullptr && server->level > 0) {
            backupArticles.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // The server at the index, or null.
    ServerEntry* ServerAt(int index) const {
        return index >= 0 && index < static_cast<int>(servers.size())
                   ? servers[static_cast<size_t>(index)].get()
                   : nullptr;
    }
};

inline int LoadSwitch(const std::atomic<int>& value) {
    return value.load(std::memory_order_relaxed);
}
inline void StoreSwitch(std::atomic<int>& value, int to) {
    value.store(to, std::memory_order_relaxed);
}

}  // namespace gw
