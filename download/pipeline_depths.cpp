/*
 * Keeps, for each server index, how pipelining went in the current run, in one map guarded by one
 * mutex. Each entry is tied to the engine's run number: RunOf resets an entry whose run differs,
 * so a server switched to one request at a time goes back to its setting in the next run. DepthOf
 * only reads this state. AnsweredOutOfOrder and ClosedAfterFirst change it through MakeSingle, and
 * only the call that first sets single reports it through Tell.
 */
#include "download/pipeline_depths.h"

#include <algorithm>
#include <string>

#include "engine/engine_failure.h"
#include "engine/engine_object.h"
#include "engine/engine_state.h"
#include "engine/nntp_connection.h"

namespace gw {
namespace {

uint32_t RunNumber(const Engine& engine) {
    return engine.state().runNumber.load(std::memory_order_relaxed);
}

}  // namespace

uint32_t PipelineDepths::DepthOf(const Engine& engine, int server) const {
    const ServerEntry* entry = engine.state().ServerAt(server);
    // An index with no server entry gets depth 1.
    if (entry == nullptr) return 1;
    {
        MutexLock lock(mutex_);
        const auto found = runs_.find(server);
        // Compares the run by hand because this method is const. An entry from an earlier run is
        // ignored here, not reset.
        if (found != runs_.end() && found->second.run == RunNumber(engine) &&
            found->second.single) {
            return 1;
        }
    }
    // A setting of 0 yields 1, and a setting above kMaxPipeline is cut down to it.
    return std::clamp<uint32_t>(entry->pipeline, 1, kMaxPipeline);
}

PipelineDepths::ServerRun& PipelineDepths::RunOf(int server, uint32_t run) {
    ServerRun& state = runs_[server];
    // operator[] creates a new server's entry with run 0, so its first use in any later run resets
    // it.
    if (state.run != run) state = {run, 0, false};
    return state;
}

bool PipelineDepths::MakeSingle(int server, uint32_t run) {
    MutexLock lock(mutex_);
    ServerRun& state = RunOf(server, run);
    const bool first = !state.single;
    state.single = true;
    return first;
}

void PipelineDepths::AnsweredOutOfOrder(const Engine& engine, int server) {
    if (MakeSingle(server, RunNumber(engine))) {
        Tell(engine, server, "answers requests sent ahead out of order");
    }
}

void PipelineDepths::ClosedAfterFirst(const Engine& engine, int server) {
    const uint32_t run = RunNumber(engine);
    {
        MutexLock lock(mutex_);
        // Example: the first close in a run raises the count to 1 and returns; the second raises
        // it to 2 and goes on. The lock is dropped first because MakeSingle takes it itself.
        if (++RunOf(server, run).closes_after_first < 2) return;
    }
    if (MakeSingle(server, run)) {
        Tell(engine, server, "closes the connection when requests are sent ahead");
    }
}

void PipelineDepths::Tell(const Engine& engine, int server, const char* why) const {
    const ServerEntry* entry = engine.state().ServerAt(server);
    if (entry == nullptr) return;
    // The host is cut to kMaxShownHostLength characters before the reason is added.
    Report(engine, {kServerPipelining, entry->host.substr(0, kMaxShownHostLength) + ": " + why +
                                           "; it is sent one request at a time until the next "
                                           "run"});
}

}  // namespace gw
