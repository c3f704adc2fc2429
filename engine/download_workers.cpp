/*
 * Runs a fixed pool of kWorkerCount detached download threads that take post jobs from the job
 * queue and fetch them over per-worker server connections. StartWorkers sets up the shared
 * signature store, header log and job queue once, then starts each thread on its own WorkerSlot;
 * the slots live in a process-wide WorkerPool that is never freed. A worker keeps its connection
 * across jobs while the server stays the same, drops it on a server change or a failed retrieval,
 * and passes every job to FinishJob whether or not it was fetched. DE_DownloadPause and
 * DE_DownloadResume keep a hold count that makes workers wait before and after taking a job, and
 * DE_SetMaxThreads parks workers whose index is at or above the limit.
 */
#include "engine/download_workers.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "decode/article_retrieval.h"
#include "decode/download_context.h"
#include "decode/header_log.h"
#include "dupes/signatures.h"
#include "engine/engine_state.h"
#include "engine/engine_timing.h"
#include "engine/job_queue.h"
#include "engine/nntp_connection.h"
#include "engine/worker_slot.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

struct WorkerPool {
    std::once_flag started;
    std::array<WorkerSlot, kWorkerCount> slots;
    std::atomic<int> max_threads{kDefaultMaxThreads};
    std::unique_ptr<SignatureStore> signatures;  // set before the workers start
    HeaderLog header_log;                        // opened before the workers start

    std::mutex hold_mutex;
    std::condition_variable hold_released;
    std::atomic<int> hold_count{0};  // written under hold_mutex; read without it
};

// Workers run until the process ends, so the pool is never destroyed.
WorkerPool& Pool() {
    static WorkerPool* const pool = new WorkerPool;
    return *pool;
}

// Built fresh for each post, so the spam limit read at that moment applies; the signature store
// and header log are the pool's shared ones.
DownloadContext ContextForPost() {
    WorkerPool& pool = Pool();
    return {&Engine().callbacks, pool.signatures.get(), &pool.header_log,
            LoadSwitch(Engine().spamLimit)};
}

// Up to kWorkerConnectAttempts connections to the server, each failure reported and followed by
// the retry pause; null when none could be made. A connection made reads into the slot's
// receive buffer.
std::unique_ptr<BufferSocket> ConnectForWorker(int server, WorkerSlot& slot) {
    for (int attempt = 0; attempt < kWorkerConnectAttempts; ++attempt) {
        const char* message;
        try {
            std::unique_ptr<BufferSocket> connection = ConnectServer(server);
            if (connection) {
                // The greeting and the login replies have all been read: nothing is dropped.
                connection->Buffer(slot.receive_buffer.get(), kReceiveBufferSize);
            }
            return connection;
        } catch (const InterSocket::ConnectRefused&) {
            message = "Refused connection In Download thread   ";
        } catch (const InterSocket::ConnectTimedOut&) {
            message = "Server Connection Timed out In Download thread  ";
        } catch (...) {
            message = "Server Connection Failed In Download thread  ";
        }
        Notify<&EngineCallbacks::onError>(static_cast<int>(kErrorConnect), message);
        // The pause follows every failed attempt, the last included, so a worker that cannot
        // connect waits kWorkerConnectAttempts pauses before its job is finished unfetched.
        std::this_thread::sleep_for(CurrentEngineTiming().connectRetryPause);
    }
    return nullptr;
}

void WorkerMain(WorkerSlot& slot) {
    slot.line.reset(new (std::nothrow) char[kLineBufferSize]);
    slot.receive_buffer.reset(new (std::nothrow) char[kReceiveBufferSize]);
    // Without either buffer the thread ends at once and its slot never takes a job.
    if (!slot.line || !slot.receive_buffer) return;
    WorkerPool& pool = Pool();
    std::unique_ptr<BufferSocket> connection;
    int connection_server = -1;
    for (;;) {
        // Example: with max_threads 4, workers 4 and 5 close their connections and poll every
        // kIdleWorkerPoll; raising the limit lets them take jobs at their next poll.
        if (slot.index >= LoadSwitch(pool.max_threads)) {
            connection.reset();
            std::this_thread::sleep_for(kIdleWorkerPoll);
            continue;
        }
        WaitWhileDownloadsHeld();
        std::unique_ptr<PostJob> job = TakeJob();
        // Checked again after TakeJob, so a pause made while the job was being taken holds it
        // before any connection is made.
        WaitWhileDownloadsHeld();
        if (job->server != connection_server) {
            connection.reset();
            connection_server = job->server;
        }
        if (!connection) connection = ConnectForWorker(job->server, slot);
        if (connection) {
            slot.group = job->group;
            // The job lives in the slot during retrieval and is moved back afterwards, so
            // FinishJob receives it in every case.
            slot.post = std::move(job);
            // A negative result counts the connection as unusable; the next job connects again.
            if (RetrievePost(*connection, slot, ContextForPost()) < 0) connection.reset();
            job = std::move(slot.post);
        }
        FinishJob(std::move(job));
    }
}

}  // namespace

int StartWorkers() {
    WorkerPool& pool = Pool();
    std::call_once(pool.started, [&pool] {
        pool.signatures = std::make_unique<SignatureStore>(kSignatureFileName);
        pool.header_log.Open(kHeaderLogPath);
        OpenJobQueue();
        for (int k = 0; k < kWorkerCount; ++k) {
            pool.slots[k].index = k;
            std::thread(WorkerMain, std::ref(pool.slots[k])).detach();
        }
    });
    return 0;
}

void WaitWhileDownloadsHeld() {
    WorkerPool& pool = Pool();
    // The unlocked check keeps an unpaused worker off the mutex; the wait re-checks under the
    // lock, so a resume between the two is not missed.
    if (pool.hold_count.load(std::memory_order_acquire) <= 0) return;
    std::unique_lock lock(pool.hold_mutex);
    pool.hold_released.wait(lock, [&pool] { return pool.hold_count.load() <= 0; });
}

}  // namespace gw

using gw::Pool;

int DE_SetMaxThreads(int count) {
    gw::StoreSwitch(Pool().max_threads, count);
    return count;
}

int DE_GetMaxThreads() {
    return gw::LoadSwitch(Pool().max_threads);
}

uint32_t DE_BytesReceived() {
    uint32_t total = 0;
    for (const gw::WorkerSlot& slot : Pool().slots) {
        // The per-slot counters are summed in 32 bits, so the total wraps.
        total += slot.bytes_read.load(std::memory_order_relaxed);
    }
    return total;
}

int DE_DownloadPause() {
    gw::WorkerPool& pool = Pool();
    std::lock_guard lock(pool.hold_mutex);
    const int before = pool.hold_count.load();
    pool.hold_count.store(before + 1);
    return before;
}

int DE_DownloadResume() {
    gw::WorkerPool& pool = Pool();
    std::lock_guard lock(pool.hold_mutex);
    const int before = pool.hold_count.load();
    if (before > 0) pool.hold_count.store(before - 1);
    // Only the step from 1 to 0 wakes the waiters; a resume at 0 leaves the count at 0 and returns
    // 0.
    if (before == 1) pool.hold_released.notify_all();
    return before;
}

int DE_TerminateDownload(int worker) {
    if (worker >= 0 && worker < gw::kWorkerCount) {
        // Only raises the slot's flag; an index outside 0 to kWorkerCount-1 is ignored, and the
        // result is 0 either way.
        Pool().slots[worker].terminate.store(1, std::memory_order_relaxed);
    }
    return 0;
}
