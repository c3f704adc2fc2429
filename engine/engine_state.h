// The engine's process-wide state: the private copy of the event table, the switches, the
// server, group and header-name lists and the debug log.
//
// The switches are written by the front end and read by the engine thread and the workers
// without a lock (relaxed atomics: a change is seen at the reader's next look). The lists are
// changed by the front end only while no run and no download is in progress (ListsInUse), and
// read by the engine thread and the workers without a lock.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"

namespace gw {

inline constexpr size_t kMaxHeaderNames = 40;

struct EngineState {
    EngineCallbacks callbacks{};  // copied by DE_StartEngine before the engine thread starts

    std::atomic<int> running{0};
    std::atomic<int> skipGroup{0};
    std::atomic<int> skipServer{0};
    std::atomic<int> recycle{0};
    std::atomic<int> spamLimit{0};
    std::atomic<int> readTimeoutSeconds{kDefaultReadTimeoutSeconds};
    std::atomic<int> maxPendingPosts{kDefaultMaxPendingPosts};
    std::atomic<int> writeBlockBytes{kDefaultWriteBlockBytes};
    std::atomic<uint32_t> maxFileBytes{kNoFileSizeLimit};

    std::FILE* debugLog = nullptr;

    // Entries stay where they are, so DE_GetServer can hand out pointers to them.
    std::vector<std::unique_ptr<ServerEntry>> servers;
    std::vector<std::unique_ptr<GroupEntry>> groups;
    std::vector<std::string> headerNames;

    // True from DE_StartEngine until the engine thread is about to call onEngineStopped.
    std::atomic<bool> runInProgress{false};
    std::thread engineThread;  // owned by the front end's thread
};

// The one instance; never destroyed, since threads of the engine may outlive main().
EngineState& Engine();

inline int LoadSwitch(const std::atomic<int>& value) {
    return value.load(std::memory_order_relaxed);
}
inline void StoreSwitch(std::atomic<int>& value, int to) {
    value.store(to, std::memory_order_relaxed);
}

// Calls one slot of the event table; an empty slot is skipped and counts as 0.
template <auto Slot, typename... Args>
int Notify(Args... args) {
    auto function = Engine().callbacks.*Slot;
    return function ? function(args...) : 0;
}

// The server at the index, or null.
ServerEntry* ServerAt(int index);

// True while a run or a download is in progress: the lists must not change then. Only the front
// end's thread starts runs, so the answer holds until that thread starts one.
bool ListsInUse();

}  // namespace gw
