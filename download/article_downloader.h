// The downloads of an engine's workers: what a worker does with a complete post. Open, at the
// engine's first run, opens the signature store and the header log; each worker then keeps its
// connections across posts and hands each scanned post to article retrieval, each file of an
// NZB job to its fetch over the pool of servers.
#pragma once

#include <memory>

#include "download/header_log.h"
#include "download/output_file.h"
#include "download/pipeline_depths.h"
#include "download/server_pool.h"
#include "dupes/signatures.h"
#include "engine/post_downloader.h"

namespace gw {

inline constexpr char kHeaderLogPath[] = "./HEADERS.LOG";

class ArticleDownloader final : public PostDownloader {
  public:
    void Open(Engine& engine) override;
    std::unique_ptr<WorkerDownloads> ForWorker(Engine& engine, WorkerControl& control) override;

  private:
    std::unique_ptr<SignatureStore> signatures_;  // set by Open; null without the digest
    HeaderLog header_log_;                        // opened by Open
    LeftoverSweep sweep_;
    ServerPool pool_;  // outlives every worker's connections
    PipelineDepths pipelines_;
};

}  // namespace gw
