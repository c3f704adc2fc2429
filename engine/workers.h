// An engine's six download workers. They start at the engine's first run, each taking complete
// posts from the job queue and handing them to the engine's PostDownloader, and end when the
// engine ends: every worker is joined, none outlives its engine.
//
// The front end steers them through the DE_ worker controls (the allowed count, the hold count,
// terminate requests, the byte total), from its own thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/post_downloader.h"
#include "platform/thread_annotations.h"

namespace gw {

class Engine;

// How often a worker that is not allowed to take jobs looks again.
inline constexpr std::chrono::milliseconds kIdleWorkerPoll{500};

class Workers {
  public:
    Workers(Engine& engine, std::unique_ptr<PostDownloader> downloader);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Opens the downloader's working files, opens the job queue and starts the workers; does
    // its work only the first time.
    void Start();
    // Ends every worker: the current posts are abandoned, the workers joined. Events are
    // expected to be silenced first.
    void Stop();

    // Returns at once unless downloads are held (Pause); then waits, holding no lock, until the
    // hold is released or the workers are stopped. Called by the workers at their safe points:
    // before a post and between body lines.
    void WaitWhileHeld();
    int HeldWorkers() const { return held_workers_.load(); }

    int SetAllowed(int count);  // workers whose index is below count take jobs
    int Allowed() const;
    uint32_t BytesReceived() const;
    int Pause();   // hold count before the call
    int Resume();  // hold count before the call
    void Terminate(int worker);
    SpeedLimit& speedLimit() { return speedLimit_; }

  private:
    void WorkerMain(WorkerControl& control);
    // Waits up to `pause`; false when the workers are being stopped.
    bool IdlePause(std::chrono::milliseconds pause);

    Engine& engine_;
    std::unique_ptr<PostDownloader> downloader_;
    std::once_flag started_;
    SpeedLimit speedLimit_;  // shared by every worker's control
    std::array<WorkerControl, kWorkerCount> controls_;
    std::vector<std::thread> threads_;
    std::atomic<int> allowed_{kWorkerCount};
    std::atomic<bool> stopping_{false};

    Mutex hold_mutex_;
    std::condition_variable hold_changed_;  // the hold was released, or the workers stop
    std::atomic<int> hold_count_{0};        // written under hold_mutex_; read without it
    std::atomic<int> held_workers_{0};      // workers waiting in WaitWhileHeld
};

}  // namespace gw
