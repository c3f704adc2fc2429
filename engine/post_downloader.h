// What an engine's workers do with a post: the download itself lives in a layer above the
// engine (download/), which the engine reaches only through these two interfaces. Whoever makes
// an engine hands it a PostDownloader; an engine without one queues posts for someone else to
// take (the engine's own tests do).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/post_job.h"
#include "engine/speed_limit.h"

namespace gw {

class Engine;

// The part of a worker that the front end steers through the DE_ worker controls, from its own
// thread.
struct WorkerControl {
    int index = 0;
    std::atomic<uint32_t> bytes_read{0};  // body bytes; wraps; never reset
    std::atomic<int> terminate{0};        // 1: abandon the current post
    SpeedLimit* speedLimit = nullptr;     // the engine's, drawn on for every piece of article text
};

// One worker's downloads: made on the worker's thread when it starts, used and destroyed there.
class WorkerDownloads {
  public:
    virtual ~WorkerDownloads() = default;
    // Downloads the post; never throws. The post stays with the caller, which finishes it.
    virtual void Download(std::unique_ptr<PostJob>& job) = 0;
    // The worker is not allowed to take posts for now: let go of the server.
    virtual void Idle() = 0;
    // The worker is about to wait for a post: let go of the connections that another worker
    // may need meanwhile.
    virtual void BetweenPosts() = 0;
    // A post taken from the queue ahead of its turn while the last one was downloaded, so that
    // its first requests could be sent meanwhile: the worker downloads it next. Null when none.
    virtual std::unique_ptr<PostJob> TakenAhead() { return nullptr; }
};

class PostDownloader {
  public:
    virtual ~PostDownloader() = default;
    // Opens what the downloads share (the working files); once, before the first worker starts.
    // Problems go to the engine's onError.
    virtual void Open(Engine& engine) = 0;
    // One worker's downloads; null when its memory is not available (the worker then ends).
    virtual std::unique_ptr<WorkerDownloads> ForWorker(Engine& engine, WorkerControl& control) = 0;
};

}  // namespace gw
