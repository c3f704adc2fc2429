// Engine runs: StartRun's checks and the engine thread that walks every server and group once
// per pass, then waits for the queued downloads.
#include <chrono>
#include <memory>
#include <new>
#include <span>
#include <system_error>
#include <thread>

#include "engine/engine_failure.h"
#include "engine/engine_object.h"
#include "engine/header_scan.h"
#include "engine/nntp_connection.h"
#include "engine/post_source.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

constexpr const char* kScannedHeader = "Subject";
// Working memory of one run; the header scan reads its lines into it.
constexpr size_t kRunMemorySize = 10240;
// How often a run that awaits posts (a set being checked may ask for its recovery volumes) looks
// again.
constexpr std::chrono::milliseconds kAwaitedPostsPoll{100};

// One pass over every server and group, repeated while recycle is set. Returns early when a
// server could not be reached or a stop was requested: the run then ends.
void RunPasses(Engine& engine, std::span<char> memory) {
    EngineState& state = engine.state();
    do {
        for (int server = 0; server < engine.ServerCount(); ++server) {
            // A backup is only asked for articles another server lacks.
            const ServerEntry* entry = state.ServerAt(server);
            if (!entry->enabled || entry->level > 0) continue;
            StoreSwitch(state.skipServer, 0);
            for (const auto& group : state.groups) {
                if (LoadSwitch(state.skipServer)) break;
                StoreSwitch(state.skipGroup, 0);
                std::unique_ptr<BufferSocket> connection = ConnectWithRetry(engine, server);
                if (!connection || !LoadSwitch(state.running)) return;
                ScanGroup(engine, *connection, *group, server, memory);
            }
        }
    } while (LoadSwitch(state.recycle));
}

// Queues the source's posts until it has none left and awaits none, waiting for the downloads
// each time: a download given back, or a job added meanwhile, gives new posts.
void QueueSourcePosts(Engine& engine, PostSource& source) {
    const EngineState& state = engine.state();
    while (LoadSwitch(state.running)) {
        if (!source.HasPosts()) {
            if (!source.MorePostsAwaited()) return;
            std::this_thread::sleep_for(kAwaitedPostsPoll);
            continue;
        }
        std::unique_ptr<PostJob> post;
        while (LoadSwitch(state.running) && (post = source.NextPost())) {
            if (engine.jobs().Queue(std::move(post)) != 0) return;  // the engine is ending
        }
        engine.jobs().WaitUntilNoneActive();
    }
}

// The passes of one run and the posts of the source; an exception ends the run, reported,
// instead of the process.
void RunPassesReported(Engine& engine, std::span<char> memory) {
    try {
        // Without groups a pass would find nothing, and with recycle set it would never end.
        if (!engine.state().groups.empty()) RunPasses(engine, memory);
        if (PostSource* source = engine.postSource()) QueueSourcePosts(engine, *source);
    } catch (const std::bad_alloc&) {
        engine.Notify<&EngineCallbacks::onError>(kErrorNoMemory, static_cast<const char*>(nullptr));
    } catch (...) {
        Report(engine, {kErrorPostAbandoned, TextOf(EngineText::kRunFailed)});
    }
}

}  // namespace

void Engine::RunMain() {
    Notify<&EngineCallbacks::onEngineStarted>();
    StoreSwitch(state_.running, 1);
    // A stop request also ends a wait on a server that has gone silent.
    ScopedReadCancel stop_ends_waits(watchdog_, state_.running, 0);
    std::unique_ptr<char[]> memory(new (std::nothrow) char[kRunMemorySize]);
    if (memory) {
        StoreSwitch(state_.skipGroup, 0);
        StoreSwitch(state_.skipServer, 0);
        state_.runNumber.fetch_add(1, std::memory_order_relaxed);
        state_.backupArticles.store(0, std::memory_order_relaxed);
        pending_.SetLimit(static_cast<size_t>(LoadSwitch(state_.maxPendingPosts)));
        RunPassesReported(*this, std::span(memory.get(), kRunMemorySize));
    } else {
        Notify<&EngineCallbacks::onError>(kErrorNoMemory, static_cast<const char*>(nullptr));
    }
    // Posts already queued are still downloaded.
    jobs_.WaitUntilNoneActive();
    memory.reset();
    StoreSwitch(state_.running, 0);
    runInProgress_.store(false);
    Notify<&EngineCallbacks::onEngineStopped>();
}

int Engine::StartRun(const EngineCallbacks* callbacks) {
    if (state_.servers.empty()) return -1;
    // A second engine thread would share the pending posts and the lists with the first.
    if (runInProgress_.load()) return -1;
    PostSource* source = postSource_.load();
    if (source != nullptr) source->RunStarts();
    if (state_.groups.empty() && (source == nullptr || !source->HasPosts())) return -1;
    if (runThread_.joinable()) {
        // The last run's thread is at most finishing onEngineStopped, which may be the caller.
        if (runThread_.get_id() == std::this_thread::get_id()) {
            runThread_.detach();
        } else {
            runThread_.join();
        }
    }
    state_.headerNames.assign(1, kScannedHeader);
    state_.callbacks = callbacks ? *callbacks : EngineCallbacks{};
    workers_.Start();
    runInProgress_.store(true);
    try {
        runThread_ = std::thread(&Engine::RunMain, this);
    } catch (const std::system_error&) {
        runInProgress_.store(false);
        return -1;
    }
    return 0;
}

void Engine::StopRun() {
    StoreSwitch(state_.running, 0);
    watchdog_.CancelRequested();
}

void Engine::JoinRun() {
    if (runThread_.joinable() && runThread_.get_id() != std::this_thread::get_id()) {
        runThread_.join();
    }
}

}  // namespace gw
