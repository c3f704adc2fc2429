/*
 * Coordinates the workers' use of the servers under one mutex and one condition variable. held_
 * counts held connections per server, waiting_ counts workers blocked in Hold, and runs_ records
 * per run whether each server was reached. Release and the calls that settle a try notify every
 * waiter, and both Hold and ReachOf wait on that signal. The worker that ReachOf lets try a server
 * must end with MarkReached, MarkDown or EndTry, because the other workers wait until trying is
 * cleared.
 */
#include "download/server_pool.h"

#include <algorithm>

namespace gw {

std::vector<int> AskingOrder(const std::vector<std::unique_ptr<ServerEntry>>& servers) {
    std::vector<int> order;
    for (size_t index = 0; index < servers.size(); ++index) {
        // Null and disabled entries are left out.
        if (servers[index] && servers[index]->enabled) order.push_back(static_cast<int>(index));
    }
    // Example: levels 1, 0 and 1, all enabled, give 1, 0, 2, because stable_sort keeps list order
    // within a level.
    std::stable_sort(order.begin(), order.end(), [&servers](int a, int b) {
        return servers[static_cast<size_t>(a)]->level < servers[static_cast<size_t>(b)]->level;
    });
    return order;
}

bool ServerPool::TryHold(int server, uint32_t limit) {
    MutexLock lock(mutex_);
    // operator[] starts a new server at 0 held.
    uint32_t& held = held_[server];
    if (held >= limit) return false;
    ++held;
    return true;
}

bool ServerPool::Hold(int server, uint32_t limit, std::chrono::milliseconds bound) {
    MutexLock lock(mutex_);
    uint32_t& held = held_[server];
    if (held >= limit) {
        ++waiting_[server];
        // The predicate rereads the count under the lock on every wake-up, and the wait ends after
        // bound at the latest.
        changed_.wait_for(lock.native(), bound,
                          [&]() NO_THREAD_SAFETY_ANALYSIS { return held_[server] < limit; });
        --waiting_[server];
    }
    // Checked again, since the wait may have timed out with the limit still reached; waiting_ has
    // already been put back by then.
    if (held >= limit) return false;
    ++held;
    return true;
}

void ServerPool::Release(int server) {
    {
        MutexLock lock(mutex_);
        const auto found = held_.find(server);
        // A release for a server with nothing held is ignored, so the count never goes below 0.
        if (found != held_.end() && found->second > 0) --found->second;
    }
    changed_.notify_all();
}

uint32_t ServerPool::Held(int server) const {
    MutexLock lock(mutex_);
    const auto found = held_.find(server);
    return found == held_.end() ? 0 : found->second;
}

bool ServerPool::Wanted(int server) const {
    MutexLock lock(mutex_);
    const auto found = waiting_.find(server);
    return found != waiting_.end() && found->second > 0;
}

ServerPool::ServerRun& ServerPool::RunOf(int server, uint32_t run) {
    ServerRun& state = runs_[server];
    // Any other run number wipes the outcome, so an unreachable server is tried again in the next
    // run.
    if (state.run != run) state = {run, Reach::kTry, false};
    return state;
}

ServerPool::Reach ServerPool::ReachOf(int server, uint32_t run) {
    MutexLock lock(mutex_);
    // Only one worker tries a server whose reach is not known yet: a server that cannot be
    // reached is then tried, and reported, once.
    changed_.wait(lock.native(), [&]() NO_THREAD_SAFETY_ANALYSIS {
        const ServerRun& state = RunOf(server, run);
        return !state.trying;
    });
    ServerRun& state = RunOf(server, run);
    // Only an unknown outcome claims the try for this caller; a known one is returned as it is.
    if (state.reach == Reach::kTry) state.trying = true;
    return state.reach;
}

bool ServerPool::IsDown(int server, uint32_t run) {
    MutexLock lock(mutex_);
    return RunOf(server, run).reach == Reach::kDown;
}

void ServerPool::MarkReached(int server, uint32_t run) {
    {
        MutexLock lock(mutex_);
        ServerRun& state = RunOf(server, run);
        state.trying = false;
        state.reach = Reach::kReached;
    }
    changed_.notify_all();
}

void ServerPool::EndTry(int server, uint32_t run) {
    {
        MutexLock lock(mutex_);
        RunOf(server, run).trying = false;
    }
    changed_.notify_all();
}

bool ServerPool::MarkDown(int server, uint32_t run) {
    bool first = false;
    {
        MutexLock lock(mutex_);
        ServerRun& state = RunOf(server, run);
        state.trying = false;
        // True only when this call moved the server to kDown, so repeated failures in a run are
        // reported once.
        first = state.reach != Reach::kDown;
        state.reach = Reach::kDown;
    }
    changed_.notify_all();
    return first;
}

}  // namespace gw
