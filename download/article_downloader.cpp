#include "download/article_downloader.h"

#include <chrono>
#include <new>
#include <string>

#include "download/article_retrieval.h"
#include "download/download_context.h"
#include "download/nzb_file_fetch.h"
#include "download/other_servers.h"
#include "download/request_pipeline.h"
#include "download/server_pool.h"
#include "download/worker_connections.h"
#include "download/worker_slot.h"
#include "engine/engine_failure.h"
#include "engine/engine_object.h"
#include "engine/nntp_connection.h"
#include "engine/server_read.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

// One worker's downloads, with the connections it keeps across posts.
class ArticleWorker final : public WorkerDownloads {
  public:
    ArticleWorker(Engine& engine, WorkerControl& control, ServerPool& pool,
                  PipelineDepths& pipelines, SignatureStore* signatures, const HeaderLog& headerLog,
                  LeftoverSweep& sweep)
        : engine_(engine),
          pipelines_(pipelines),
          slot_(control),
          signatures_(signatures),
          header_log_(headerLog),
          sweep_(sweep),
          connections_(engine, pool, control),
          other_servers_(engine, connections_) {}

    // False when the worker's line buffer could not be had.
    bool Allocate() {
        slot_.line.reset(new (std::nothrow) char[kLineBufferSize]);
        return slot_.line != nullptr;
    }

    void Download(std::unique_ptr<PostJob>& job) override {
        // Nothing may end the worker: the post is given up and the worker takes the next one.
        try {
            DownloadPost(job);
        } catch (...) {
            CloseAll();
            if (!job && slot_.post) job = std::move(slot_.post->job);
            slot_.post.reset();
            Report(engine_, {kErrorPostAbandoned, TextOf(EngineText::kWorkerFailed)});
        }
    }

    void Idle() override { CloseAll(); }
    void BetweenPosts() override {
        // Articles are asked ahead only on connections closed here.
        connections_.CloseWhileWaiting();
        ahead_.Clear();
    }
    std::unique_ptr<PostJob> TakenAhead() override { return std::move(taken_ahead_); }

  private:
    // The requests asked ahead go with the connections.
    void CloseAll() {
        connections_.CloseAll();
        ahead_.Clear();
    }

    DownloadContext ContextForPost() {
        const EngineState& state = engine_.state();
        return {engine_,
                sweep_,
                signatures_,
                &header_log_,
                LoadSwitch(state.spamLimit),
                state.maxFileBytes.load(std::memory_order_relaxed),
                &other_servers_,
                &pipelines_};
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

    // Fetches the post over the given connection; the post stays with the caller. Below 0: the
    // connection is no longer usable.
    int RetrieveOn(BufferSocket& connection, std::unique_ptr<PostJob>& job) {
        slot_.group = job->group;
        TakePost(job);
        const int result = RetrievePost(connection, slot_, ContextForPost());
        GivePostBack(job);
        return result;
    }

    // Fetches a file of an NZB job, each article from the first server that has it.
    void FetchNzbFile(std::unique_ptr<PostJob>& job) {
        TakePost(job);
        const DownloadContext context = ContextForPost();
        NzbFileFetch(*slot_.post->job->nzbFile, slot_, context, connections_,
                     AskingOrder(engine_.state().servers), {ahead_, [this] { return NextFile(); }})
            .Run();
        GivePostBack(job);
    }

    // The file after this one, taken from the queue without waiting when none is taken yet; a
    // scanned post taken so is kept for next as well, but nothing is asked for it ahead.
    NzbFileWork* NextFile() {
        if (!taken_ahead_) taken_ahead_ = engine_.jobs().TakeFor(std::chrono::milliseconds(0));
        return taken_ahead_ ? taken_ahead_->nzbFile.get() : nullptr;
    }

    // Downloads one post on the kept connection of its server, connecting first when there is
    // none. A kept connection that the server closed while it idled (a restart, an idle
    // time-out) fails before the post's first article is taken: the post then gets one new
    // connection.
    void DownloadPost(std::unique_ptr<PostJob>& job) {
        if (job->nzbFile) {
            FetchNzbFile(job);
            return;
        }
        // A connection with replies still to come cannot carry the post.
        if (!ahead_.empty()) CloseAll();
        WorkerConnections::Got got = connections_.ForPost(job->server);
        if (got.connection == nullptr) return;
        const size_t parts_before = job->parts.size();
        int result = RetrieveOn(*got.connection, job);
        if (result < 0 && got.kept && job->parts.size() == parts_before) {
            connections_.Drop(job->server);
            got = connections_.ForPost(job->server);
            if (got.connection == nullptr) return;
            result = RetrieveOn(*got.connection, job);
        }
        if (result < 0) connections_.Drop(job->server);
    }

    Engine& engine_;
    PipelineDepths& pipelines_;
    WorkerSlot slot_;
    SignatureStore* const signatures_;
    const HeaderLog& header_log_;
    LeftoverSweep& sweep_;
    WorkerConnections connections_;
    OtherServers other_servers_;  // for scanned posts' parts gone from their server
    RequestPipeline ahead_;       // NZB articles asked of the first server, replies unread
    std::unique_ptr<PostJob> taken_ahead_;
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
    auto worker = std::make_unique<ArticleWorker>(engine, control, pool_, pipelines_,
                                                  signatures_.get(), header_log_, sweep_);
    if (!worker->Allocate()) return nullptr;
    return worker;
}

}  // namespace gw
