// How many article requests a worker may keep outstanding on a connection to each server: the
// server's `pipeline` setting, until the server is found to answer requests sent ahead wrongly
// (a reply for another article, or the connection closed right after the first reply twice).
// It then gets one request at a time until the next run, and the first worker to find so says
// it once in the status log.
//
// Servers are named by their index in the engine's list. Thread-safe: shared by the workers of
// one engine.
#pragma once

#include <cstdint>
#include <map>

#include "platform/thread_annotations.h"

namespace gw {

class Engine;

class PipelineDepths {
  public:
    uint32_t DepthOf(const Engine& engine, int server) const;
    // A reply named another article than the oldest request outstanding.
    void AnsweredOutOfOrder(const Engine& engine, int server);
    // The server closed a connection right after its first reply while more requests were
    // outstanding: once may be chance (an idle time-out), twice is the server.
    void ClosedAfterFirst(const Engine& engine, int server);

  private:
    struct ServerRun {
        uint32_t run = 0;
        uint32_t closes_after_first = 0;
        bool single = false;
    };
    ServerRun& RunOf(int server, uint32_t run) REQUIRES(mutex_);
    // One at a time from now on; true for the first worker to say so.
    bool MakeSingle(int server, uint32_t run);
    void Tell(const Engine& engine, int server, const char* why) const;

    mutable Mutex mutex_;
    std::map<int, ServerRun> runs_ GUARDED_BY(mutex_);
};

}  // namespace gw
