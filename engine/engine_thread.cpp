#include "engine/engine_thread.h"

#include <memory>
#include <new>
#include <span>
#include <system_error>
#include <thread>

#include "engine/download_workers.h"
#include "engine/engine_state.h"
#include "engine/header_scan.h"
#include "engine/job_queue.h"
#include "engine/nntp_connection.h"
#include "engine/post_assembly.h"
#include "engine/server_read.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

constexpr const char* kScannedHeader = "Subject";
constexpr const char* kRunFailedText = "Engine Run Ended by an Unexpected Error";

// One pass over every server and group, repeated while recycle is set. Returns early when a
// server could not be reached or a stop was requested: the run then ends.
void RunPasses(std::span<char> memory) {
    EngineState& engine = Engine();
    do {
        for (int server = 0; server < ServerCount(); ++server) {
            StoreSwitch(engine.skipServer, 0);
            for (const auto& group : engine.groups) {
                if (LoadSwitch(engine.skipServer)) break;
                StoreSwitch(engine.skipGroup, 0);
                std::unique_ptr<BufferSocket> connection = ConnectWithRetry(server);
                if (!connection || !LoadSwitch(engine.running)) return;
                ScanGroup(*connection, *group, server, memory);
            }
        }
    } while (LoadSwitch(engine.recycle));
}

// The passes of one run; an exception ends the run, reported, instead of the process.
void RunPassesReported(std::span<char> memory) {
    try {
        RunPasses(memory);
    } catch (const std::bad_alloc&) {
        Notify<&EngineCallbacks::onError>(kErrorNoMemory, static_cast<const char*>(nullptr));
    } catch (...) {
        Notify<&EngineCallbacks::onError>(kErrorPostAbandoned, kRunFailedText);
    }
}

void EngineThreadMain() {
    EngineState& engine = Engine();
    Notify<&EngineCallbacks::onEngineStarted>();
    StoreSwitch(engine.running, 1);
    // A stop request also ends a wait on a server that has gone silent.
    ScopedReadCancel stop_ends_waits(engine.running, 0);
    std::unique_ptr<char[]> memory(new (std::nothrow) char[kRunMemorySize]);
    if (memory) {
        StoreSwitch(engine.skipGroup, 0);
        StoreSwitch(engine.skipServer, 0);
        ProcessPendingPosts().SetLimit(static_cast<size_t>(LoadSwitch(engine.maxPendingPosts)));
        RunPassesReported(std::span(memory.get(), kRunMemorySize));
    } else {
        Notify<&EngineCallbacks::onError>(kErrorNoMemory, static_cast<const char*>(nullptr));
    }
    // Posts already queued are still downloaded.
    WaitUntilNoActiveJobs();
    memory.reset();
    StoreSwitch(engine.running, 0);
    engine.runInProgress.store(false);
    Notify<&EngineCallbacks::onEngineStopped>();
}

}  // namespace

int StartEngineRun(const EngineCallbacks* callbacks) {
    EngineState& engine = Engine();
    if (engine.servers.empty() || engine.groups.empty()) return -1;
    // A second engine thread would share the pending posts and the lists with the first.
    if (engine.runInProgress.load()) return -1;
    if (engine.engineThread.joinable()) {
        // The last run's thread is at most finishing onEngineStopped, which may be the caller.
        if (engine.engineThread.get_id() == std::this_thread::get_id()) {
            engine.engineThread.detach();
        } else {
            engine.engineThread.join();
        }
    }
    engine.headerNames.assign(1, kScannedHeader);
    engine.callbacks = callbacks ? *callbacks : EngineCallbacks{};
    StartWorkers();
    engine.runInProgress.store(true);
    try {
        engine.engineThread = std::thread(EngineThreadMain);
    } catch (const std::system_error&) {
        engine.runInProgress.store(false);
        return -1;
    }
    return 0;
}

void JoinEngineThread() {
    EngineState& engine = Engine();
    if (engine.engineThread.joinable()) engine.engineThread.join();
}

}  // namespace gw
