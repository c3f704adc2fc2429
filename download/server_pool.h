// The news servers as one pool for articles fetched by Message-ID: the order in which servers
// are asked for an article (the main level first, then each backup level), and how many
// connections each server may have at once over all the workers of an engine.
//
// Servers are named by their index in the engine's list, which does not change during a run.
// Thread-safe: shared by the workers of one engine.
#pragma once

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
    void Release(int server);
    uint32_t Held(int server) const;

  private:
    mutable Mutex mutex_;
    std::map<int, uint32_t> held_ GUARDED_BY(mutex_);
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
