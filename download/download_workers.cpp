#include "download/download_workers.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "download/article_retrieval.h"
#include "download/download_context.h"
#include "download/header_log.h"
#include "download/worker_slot.h"
#include "dupes/signatures.h"
#include "engine/engine_state.h"
#include "engine/engine_thread.h"
#include "engine/engine_timing.h"
#include "engine/job_queue.h"
#include "engine/nntp_connection.h"
#include "engine/server_read.h"
#include "engine/tls_refusal.h"
#include "platform/thread_annotations.h"
#include "sockets/sockets.h"
#include "sockets/tls.h"

namespace gw {
namespace {

constexpr const char* kWorkerFailedText = "Download Abandoned, Unexpected Error";
constexpr const char* kNoDigestText = "RIPEMD-160 Not Available: Duplicate Content Is Not Detected";

struct WorkerPool {
    std::once_flag started;
    std::array<WorkerSlot, kWorkerCount> slots;
    std::atomic<int> max_threads{kWorkerCount};
    std::unique_ptr<SignatureStore> signatures;  // set before the workers start
    HeaderLog header_log;                        // opened before the workers start

    Mutex hold_mutex;
    std::condition_variable hold_released;
    std::atomic<int> hold_count{0};    // written under hold_mutex; read without it
    std::atomic<int> held_workers{0};  // workers waiting for the hold to be released
};

// Workers run until the process ends, so the pool is never destroyed.
WorkerPool& Pool() {
    static WorkerPool* const pool = new WorkerPool;
    return *pool;
}

DownloadContext ContextForPost() {
    WorkerPool& pool = Pool();
    return {&Engine().callbacks, pool.signatures.get(), &pool.header_log,
            LoadSwitch(Engine().spamLimit), Engine().maxFileBytes.load(std::memory_order_relaxed)};
}

// Up to kWorkerConnectAttempts connections to the server, each failure reported and followed by
// the retry pause; null when none could be made. A TLS refusal is reported once and ends the
// attempts: the post fails as with a server that cannot be reached. A connection made reads
// into the slot's receive buffer.
std::unique_ptr<BufferSocket> ConnectForWorker(const ServerEntry& server, WorkerSlot& slot) {
    for (int attempt = 0; attempt < kWorkerConnectAttempts; ++attempt) {
        std::string message;
        try {
            std::unique_ptr<BufferSocket> connection = ConnectServer(server);
            if (connection) {
                // The greeting and the login replies have all been read: nothing is dropped.
                connection->Buffer(slot.receive_buffer.get(), kReceiveBufferSize);
            }
            return connection;
        } catch (const TlsSession::Fail& refused) {
            Notify<&EngineCallbacks::onError>(static_cast<int>(kErrorTlsRefused),
                                              TlsRefusalText(server, refused).c_str());
            return nullptr;
        } catch (const InterSocket::ConnectRefused&) {
            message = "Refused connection In Download thread   ";
        } catch (const InterSocket::ConnectTimedOut&) {
            message = "Server Connection Timed out In Download thread  ";
        } catch (...) {
            message = "Server Connection Failed In Download thread  ";
        }
        Notify<&EngineCallbacks::onError>(static_cast<int>(kErrorConnect), message.c_str());
        std::this_thread::sleep_for(CurrentEngineTiming().connectRetryPause);
    }
    return nullptr;
}

// The connection a worker keeps across posts, and the server it was made to. The server is
// named by its entry, not its index: between runs the list may change under the same index.
struct KeptConnection {
    std::unique_ptr<BufferSocket> socket;
    ServerEntry server;
};

bool SameServer(const ServerEntry& a, const ServerEntry& b) {
    return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password &&
           a.tls == b.tls && a.tlsPin == b.tlsPin;
}

// Fetches the post over the given connection; the post stays with the caller. Below 0: the
// connection is no longer usable.
int RetrieveOn(BufferSocket& connection, WorkerSlot& slot, std::unique_ptr<PostJob>& job) {
    BoundReads(connection);
    slot.group = job->group;
    slot.post = std::make_unique<PostDownload>(
        std::move(job), static_cast<uint32_t>(LoadSwitch(Engine().writeBlockBytes)));
    const int result = RetrievePost(connection, slot, ContextForPost());
    job = std::move(slot.post->job);
    slot.post.reset();
    return result;
}

// Downloads one post on the kept connection, connecting first when there is none for the
// post's server. A kept connection that the server closed while it idled (a restart, an idle
// time-out) fails before the post's first article is taken: the post then gets one new
// connection. The post stays with the caller.
void DownloadPost(WorkerSlot& slot, std::unique_ptr<PostJob>& job, KeptConnection& kept) {
    const ServerEntry* entry = ServerAt(job->server);
    if (entry == nullptr) return;
    // The worker's own copy: nothing the front end does to the list reaches this download.
    const ServerEntry server = *entry;
    if (!SameServer(server, kept.server)) {
        kept.socket.reset();
        kept.server = server;
    }
    const bool reused = kept.socket != nullptr;
    if (!reused) kept.socket = ConnectForWorker(server, slot);
    if (!kept.socket) return;
    const size_t parts_before = job->parts.size();
    int result = RetrieveOn(*kept.socket, slot, job);
    if (result < 0 && reused && job->parts.size() == parts_before) {
        kept.socket = ConnectForWorker(server, slot);
        if (!kept.socket) return;
        result = RetrieveOn(*kept.socket, slot, job);
    }
    if (result < 0) kept.socket.reset();
}

void WorkerMain(WorkerSlot& slot) {
    slot.line.reset(new (std::nothrow) char[kLineBufferSize]);
    slot.receive_buffer.reset(new (std::nothrow) char[kReceiveBufferSize]);
    if (!slot.line || !slot.receive_buffer) return;
    WorkerPool& pool = Pool();
    // A terminate request also ends a wait on a server that has gone silent.
    ScopedReadCancel terminate_ends_waits(slot.terminate, 1);
    KeptConnection kept;
    for (;;) {
        if (slot.index >= LoadSwitch(pool.max_threads)) {
            kept.socket.reset();
            std::this_thread::sleep_for(kIdleWorkerPoll);
            continue;
        }
        WaitWhileDownloadsHeld();
        std::unique_ptr<PostJob> job = TakeJob();
        WaitWhileDownloadsHeld();
        // Nothing may end the worker: the post is given up and the worker takes the next one.
        try {
            DownloadPost(slot, job, kept);
        } catch (...) {
            kept.socket.reset();
            if (!job && slot.post) job = std::move(slot.post->job);
            slot.post.reset();
            Notify<&EngineCallbacks::onError>(static_cast<int>(kErrorPostAbandoned),
                                              kWorkerFailedText);
        }
        FinishJob(std::move(job));
    }
}

// A working file that cannot be used is told once: what it would keep does not outlive the
// process.
void ReportFileProblem(const std::string& problem) {
    if (problem.empty()) return;
    Notify<&EngineCallbacks::onError>(static_cast<int>(kErrorWorkingFile), problem.c_str());
}

}  // namespace

int StartWorkers() {
    WorkerPool& pool = Pool();
    std::call_once(pool.started, [&pool] {
        // Without the digest no signature can be made: duplicate detection stays off.
        if (Ripemd160Available()) {
            pool.signatures = std::make_unique<SignatureStore>(kSignatureFileName);
            ReportFileProblem(pool.signatures->FileProblem());
        } else {
            Notify<&EngineCallbacks::onError>(static_cast<int>(kErrorPostAbandoned), kNoDigestText);
        }
        pool.header_log.Open(kHeaderLogPath);
        ReportFileProblem(pool.header_log.fileProblem());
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
    if (pool.hold_count.load(std::memory_order_acquire) <= 0) return;
    MutexLock lock(pool.hold_mutex);
    pool.held_workers.fetch_add(1);
    while (pool.hold_count.load() > 0) pool.hold_released.wait(lock.native());
    pool.held_workers.fetch_sub(1);
}

int HeldWorkers() {
    return Pool().held_workers.load();
}

}  // namespace gw

using gw::Pool;

// The engine starts its runs; the workers are started here, at the first run of the process.
int DE_StartEngine(const EngineCallbacks* callbacks) {
    return gw::StartEngineRun(callbacks, gw::StartWorkers);
}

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
        total += slot.bytes_read.load(std::memory_order_relaxed);
    }
    return total;
}

int DE_DownloadPause() {
    gw::WorkerPool& pool = Pool();
    gw::MutexLock lock(pool.hold_mutex);
    const int before = pool.hold_count.load();
    pool.hold_count.store(before + 1);
    return before;
}

int DE_DownloadResume() {
    gw::WorkerPool& pool = Pool();
    gw::MutexLock lock(pool.hold_mutex);
    const int before = pool.hold_count.load();
    if (before > 0) pool.hold_count.store(before - 1);
    if (before == 1) pool.hold_released.notify_all();
    return before;
}

int DE_TerminateDownload(int worker) {
    if (worker >= 0 && worker < gw::kWorkerCount) {
        Pool().slots[worker].terminate.store(1, std::memory_order_relaxed);
        gw::CancelRequested();
    }
    return 0;
}
