#include "download/article_downloader.h"

#include <new>
#include <string>

#include "download/article_retrieval.h"
#include "download/download_context.h"
#include "download/nzb_file_fetch.h"
#include "download/worker_slot.h"
#include "engine/engine_failure.h"
#include "engine/engine_object.h"
#include "engine/nntp_connection.h"
#include "engine/server_read.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

bool SameServer(const ServerEntry& a, const ServerEntry& b) {
    return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password &&
           a.tls == b.tls && a.tlsPin == b.tlsPin;
}

// One worker's downloads, with the connection it keeps across posts and the server it was made
// to. The server is named by its entry, not its index: between runs the list may change under
// the same index.
class ArticleWorker final : public WorkerDownloads {
  public:
    ArticleWorker(Engine& engine, WorkerControl& control, SignatureStore* signatures,
                  const HeaderLog& headerLog, LeftoverSweep& sweep)
        : engine_(engine),
          slot_(control),
          signatures_(signatures),
          header_log_(headerLog),
          sweep_(sweep) {}

    // False when the worker's buffers could not be had.
    bool Allocate() {
        slot_.line.reset(new (std::nothrow) char[kLineBufferSize]);
        slot_.receive_buffer.reset(new (std::nothrow) char[kReceiveBufferSize]);
        return slot_.line && slot_.receive_buffer;
    }

    void Download(std::unique_ptr<PostJob>& job) override {
        // Nothing may end the worker: the post is given up and the worker takes the next one.
        try {
            DownloadPost(job);
        } catch (...) {
            socket_.reset();
            if (!job && slot_.post) job = std::move(slot_.post->job);
            slot_.post.reset();
            Report(engine_, {kErrorPostAbandoned, TextOf(EngineText::kWorkerFailed)});
        }
    }

    void Idle() override { socket_.reset(); }

  private:
    DownloadContext ContextForPost() {
        const EngineState& state = engine_.state();
        return {engine_,
                sweep_,
                signatures_,
                &header_log_,
                LoadSwitch(state.spamLimit),
                state.maxFileBytes.load(std::memory_order_relaxed)};
    }

    // A connection to the server (ConnectWithRetry) that reads into the slot's receive buffer;
    // the greeting and the login replies have all been read, so nothing is dropped.
    std::unique_ptr<BufferSocket> Connect(const ServerEntry& server) {
        std::unique_ptr<BufferSocket> connection =
            ConnectWithRetry(engine_, server, Connector::kWorker);
        if (connection) connection->Buffer(slot_.receive_buffer.get(), kReceiveBufferSize);
        return connection;
    }

    // The slot holds the post while it is downloaded; GivePostBack returns it to the caller.
    void TakePost(std::unique_ptr<PostJob>& job) {
        slot_.post = std::make_unique<PostDownload>(
            std::move(job), static_cast<uint32_t>(LoadSwitch(engine_.state().writeBlockBytes)));
    }
    void GivePostBack(std::unique_ptr<PostJob>& job) {
        job = std::move(slot_.post->job);
        slot_.post.reset();
    }
    void BoundReadsOf(BufferSocket& connection) {
        BoundReads(connection, LoadSwitch(engine_.state().readTimeoutSeconds));
    }

    // Fetches the post over the given connection; the post stays with the caller. Below 0: the
    // connection is no longer usable.
    int RetrieveOn(BufferSocket& connection, std::unique_ptr<PostJob>& job) {
        BoundReadsOf(connection);
        slot_.group = job->group;
        TakePost(job);
        const int result = RetrievePost(connection, slot_, ContextForPost());
        GivePostBack(job);
        return result;
    }

    // Fetches a file of an NZB job on the kept connection; a kept connection that fails before
    // any article was answered is replaced once, as for a post.
    void FetchNzbFile(std::unique_ptr<PostJob>& job, const ServerEntry& server, bool reused) {
        BoundReadsOf(*socket_);
        TakePost(job);
        const DownloadContext context = ContextForPost();
        {
            NzbFileFetch fetch(*slot_.post->job->nzbFile, slot_, context);
            int result = fetch.Continue(*socket_);
            if (result < 0 && reused && !fetch.answered() && !fetch.stopped()) {
                socket_ = Connect(server);
                if (socket_) {
                    BoundReadsOf(*socket_);
                    result = fetch.Continue(*socket_);
                }
            }
            if (result < 0) {
                socket_.reset();
                if (!fetch.stopped()) fetch.ReportConnectionLost();
            }
        }
        GivePostBack(job);
    }

    // Downloads one post on the kept connection, connecting first when there is none for the
    // post's server. A kept connection that the server closed while it idled (a restart, an
    // idle time-out) fails before the post's first article is taken: the post then gets one new
    // connection.
    void DownloadPost(std::unique_ptr<PostJob>& job) {
        const ServerEntry* entry = engine_.state().ServerAt(job->server);
        if (entry == nullptr) return;
        // The worker's own copy: nothing the front end does to the list reaches this download.
        const ServerEntry server = *entry;
        if (!SameServer(server, server_)) {
            socket_.reset();
            server_ = server;
        }
        const bool reused = socket_ != nullptr;
        if (!reused) socket_ = Connect(server);
        if (!socket_) return;
        if (job->nzbFile) {
            FetchNzbFile(job, server, reused);
            return;
        }
        const size_t parts_before = job->parts.size();
        int result = RetrieveOn(*socket_, job);
        if (result < 0 && reused && job->parts.size() == parts_before) {
            socket_ = Connect(server);
            if (!socket_) return;
            result = RetrieveOn(*socket_, job);
        }
        if (result < 0) socket_.reset();
    }

    Engine& engine_;
    WorkerSlot slot_;
    SignatureStore* const signatures_;
    const HeaderLog& header_log_;
    LeftoverSweep& sweep_;
    std::unique_ptr<BufferSocket> socket_;
    ServerEntry server_;
};

// A working file that cannot be used is told once: what it would keep does not outlive the
// engine.
void ReportFileProblem(Engine& engine, const std::string& problem) {
    if (!problem.empty()) Report(engine, {kErrorWorkingFile, problem});
}

}  // namespace

void ArticleDownloader::Open(Engine& engine) {
    // Without the digest no signature can be made: duplicate detection stays off.
    if (Ripemd160Available()) {
        signatures_ = std::make_unique<SignatureStore>(kSignatureFileName);
        ReportFileProblem(engine, signatures_->FileProblem());
    } else {
        Report(engine, {kErrorPostAbandoned, TextOf(EngineText::kNoDigest)});
    }
    header_log_.Open(kHeaderLogPath);
    ReportFileProblem(engine, header_log_.fileProblem());
}

std::unique_ptr<WorkerDownloads> ArticleDownloader::ForWorker(Engine& engine,
                                                              WorkerControl& control) {
    auto worker =
        std::make_unique<ArticleWorker>(engine, control, signatures_.get(), header_log_, sweep_);
    if (!worker->Allocate()) return nullptr;
    return worker;
}

}  // namespace gw
