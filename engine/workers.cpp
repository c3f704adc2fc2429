/*
 * Runs kWorkerCount threads, each looping in WorkerMain: it takes a post (one taken ahead first,
 * otherwise one from the job queue), waits out any hold and downloads it. The front end adjusts
 * the allowed count, the hold count and the terminate flags from its own thread. Stop ends
 * everything by setting stopping_, raising every terminate flag, closing the queue and waking the
 * watchdog, then joins the threads.
 */
#include "engine/workers.h"

#include "engine/engine_object.h"
#include "engine/server_read.h"

namespace gw {

Workers::Workers(Engine& engine, std::unique_ptr<PostDownloader> downloader)
    : engine_(engine), downloader_(std::move(downloader)) {
    for (int k = 0; k < kWorkerCount; ++k) {
        controls_[static_cast<size_t>(k)].index = k;
        controls_[static_cast<size_t>(k)].speedLimit = &speedLimit_;
    }
}

Workers::~Workers() {
    Stop();
}

void Workers::Start() {
    std::call_once(started_, [this] {
        // The downloader opens before the queue; with no downloader the queue is still opened, but
        // no thread starts.
        if (downloader_) downloader_->Open(engine_);
        engine_.jobs().Open();
        if (!downloader_) return;
        for (WorkerControl& control : controls_) {
            threads_.emplace_back(&Workers::WorkerMain, this, std::ref(control));
        }
    });
}

void Workers::Stop() {
    {
        // Under the lock, so that no waiter misses it between its look and its wait.
        MutexLock lock(hold_mutex_);
        // A second call, such as the destructor's after an explicit Stop, returns here without
        // joining again.
        if (stopping_.load()) return;
        stopping_.store(true);
    }
    for (WorkerControl& control : controls_) control.terminate.store(1, std::memory_order_relaxed);
    hold_changed_.notify_all();
    // Closing the queue makes a worker blocked in Take get null and leave its loop; waking the
    // watchdog cuts reads held up by a silent server.
    engine_.jobs().Close();
    engine_.watchdog().CancelRequested();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

bool Workers::IdlePause(std::chrono::milliseconds pause) {
    MutexLock lock(hold_mutex_);
    if (!stopping_.load()) hold_changed_.wait_for(lock.native(), pause);
    return !stopping_.load();
}

void Workers::WorkerMain(WorkerControl& control) {
    std::unique_ptr<WorkerDownloads> downloads = downloader_->ForWorker(engine_, control);
    if (!downloads) return;
    // A terminate request also ends a wait on a server that has gone silent.
    ScopedReadCancel terminate_ends_waits(engine_.watchdog(), control.terminate, 1);
    JobQueue& jobs = engine_.jobs();
    while (!stopping_.load()) {
        // A post taken ahead has its requests on the way already: it comes first.
        std::unique_ptr<PostJob> job = downloads->TakenAhead();
        if (!job) {
            // With the allowed count at 2, workers 0 and 1 take posts, while workers 2 to 5 idle
            // and look again every kIdleWorkerPoll.
            if (control.index >= LoadSwitch(allowed_)) {
                downloads->Idle();
                IdlePause(kIdleWorkerPoll);
                continue;
            }
            WaitWhileHeld();
            // A worker about to wait for a post lets go of what another worker may need
            // meanwhile.
            if (jobs.Waiting() == 0) downloads->BetweenPosts();
            job = jobs.Take();
            if (!job) break;  // the queue was closed
        }
        WaitWhileHeld();
        downloads->Download(job);
        jobs.Finish(std::move(job));
    }
    // A post taken ahead but never downloaded is still passed to Finish on the way out.
    if (std::unique_ptr<PostJob> left = downloads->TakenAhead()) jobs.Finish(std::move(left));
}

void Workers::WaitWhileHeld() {
    // A lock-free fast path: with no hold, a worker pays one atomic load per body line.
    if (hold_count_.load(std::memory_order_acquire) <= 0) return;
    MutexLock lock(hold_mutex_);
    held_workers_.fetch_add(1);
    while (hold_count_.load() > 0 && !stopping_.load()) hold_changed_.wait(lock.native());
    held_workers_.fetch_sub(1);
}

int Workers::SetAllowed(int count) {
    StoreSwitch(allowed_, count);
    return count;
}

int Workers::Allowed() const {
    return LoadSwitch(allowed_);
}

uint32_t Workers::BytesReceived() const {
    uint32_t total = 0;
    for (const WorkerControl& control : controls_) {
        total += control.bytes_read.load(std::memory_order_relaxed);
    }
    return total;
}

int Workers::Pause() {
    MutexLock lock(hold_mutex_);
    const int before = hold_count_.load();
    hold_count_.store(before + 1);
    return before;
}

int Workers::Resume() {
    MutexLock lock(hold_mutex_);
    const int before = hold_count_.load();
    if (before > 0) hold_count_.store(before - 1);
    // Only the release that brings the count from 1 to 0 wakes the waiters; a Resume at 0 leaves
    // the count at 0.
    if (before == 1) hold_changed_.notify_all();
    return before;
}

void Workers::Terminate(int worker) {
    if (worker < 0 || worker >= kWorkerCount) return;
    // 1 is the value that the worker's ScopedReadCancel watches for.
    controls_[static_cast<size_t>(worker)].terminate.store(1, std::memory_order_relaxed);
    engine_.watchdog().CancelRequested();
}

}  // namespace gw
