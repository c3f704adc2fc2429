// The news servers as one pool for the engine's workers: the order in which servers are asked
// for an article fetched by Message-ID (the main level first, then each backup level), how many
// connections each server may have at once over all the workers, and which servers could not
// be reached in the current run.
//
// Servers are named by their index in the engine's list, which does not change while downloads
// are in progress. Thread-safe: shared by the workers of one engine.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "platform/thread_annotations.h"

namespace gw {

// Indexes of the enabled servers, lowest level first; servers of one level in list order.
std::vector<int> AskingOrder(const std::vector<std::unique_ptr<ServerEntry>>& servers);

class ServerPool {
  public:
    // Takes one of the server's connections; false when `limit` of them are held already.
    bool TryHold(int server, uint32_t limit);
    // TryHold, waiting up to `bound` for a slot given back; while it waits, Wanted is true.
    bool Hold(int server, uint32_t limit, std::chrono::milliseconds bound);
    void Release(int server);
    uint32_t Held(int server) const;
    // Whether some worker waits for a connection of the server: one kept idle should go.
    bool Wanted(int server) const;

    // Whether a worker may connect to the server in the run: kTry for the first worker of the
    // run (the others wait for its outcome), kReached once one connection succeeded, kDown
    // once it could not be reached.
    enum class Reach { kTry, kReached, kDown };
    Reach ReachOf(int server, uint32_t run);
    // Without waiting: whether the server was found unreachable in the run.
    bool IsDown(int server, uint32_t run);
    // The outcome of a connection attempt; MarkDown is true only for the first failure of the
    // run, which alone is reported.
    void MarkReached(int server, uint32_t run);
    bool MarkDown(int server, uint32_t run);
    // Ends a try without an outcome (the worker was stopped): another worker tries instead.
    void EndTry(int server, uint32_t run);

  private:
    struct ServerRun {
        uint32_t run = 0;
        Reach reach = Reach::kTry;
        bool trying = false;  // a worker's first attempt of the run is under way
    };
    ServerRun& RunOf(int server, uint32_t run) REQUIRES(mutex_);

    mutable Mutex mutex_;
    std::condition_variable changed_;
    std::map<int, uint32_t> held_ GUARDED_BY(mutex_);
    std::map<int, uint32_t> waiting_ GUARDED_BY(mutex_);
    std::map<int, ServerRun> runs_ GUARDED_BY(mutex_);
};

// One held connection of a server, given back when it ends.
class ServerSlot {
  public:
    ServerSlot() = default;
    ServerSlot(ServerPool& pool, int server) : pool_(&pool), server_(server) {}
    ~ServerSlot() { Reset(); }
    ServerSlot(ServerSlot&& other) noexcept : pool_(other.pool_), server_(other.server_) {
        other.pool_ = nullptr;
    }
    ServerSlot& operator=(ServerSlot&& other) noexcept {
        if (this != &other) {
            Reset();
            pool_ = other.pool_;
            server_ = other.server_;
            other.pool_ = nullptr;
        }
        return *this;
    }

    // A slot of the server, or an empty one when its limit is reached.
    static ServerSlot Take(ServerPool& pool, int server, uint32_t limit) {
        return pool.TryHold(server, limit) ? ServerSlot(pool, server) : ServerSlot();
    }
    bool held() const { return pool_ != nullptr; }
    void Reset() {
        if (pool_ != nullptr) pool_->Release(server_);
        pool_ = nullptr;
    }

  private:
    ServerPool* pool_ = nullptr;
    int server_ = 0;
};

}  // namespace gw
