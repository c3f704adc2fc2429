/*
 * Runs the engine in this process against loopback news servers, by group scan or NZB queue.
 * MeasureNzb forks a child for each run, times it and checks its decoded files. EngineDownload
 * changes the working directory and sets EngineRun's static state, so each run needs a process of
 * its own.
 */
#include "bench/download/engine_download.h"

#include <chrono>
#include <memory>

#include "bench/engine_run.h"
#include "download/article_downloader.h"
#include "engine/engine_object.h"
#include "engine_api/process_engine.h"
#include "nzb/nzb_queue.h"

namespace gw::bench {
namespace {

namespace fs = std::filesystem;

constexpr auto kRunBound = std::chrono::minutes(10);

}  // namespace

bool EngineDownload(const fs::path& work, const std::vector<Listed>& servers,
                    const EngineSettings& settings, const fs::path& nzbFile) {
    fs::create_directories(work / "DOWNLOAD");
    // Changes the working directory of the whole process, one reason the run belongs in a child.
    fs::current_path(work);
    EngineRun::download_path = (work / "DOWNLOAD").string();
    EngineTiming timing;
    if (settings.short_polls) {
        constexpr std::chrono::milliseconds kShortPoll{5};
        timing.drainPoll = kShortPoll;
        timing.queueFullPoll = kShortPoll;
    }
    std::shared_ptr<NzbQueue> queue;
    if (!nzbFile.empty()) {
        auto opened = NzbQueue::Open(kNzbQueueFile);
        if (!opened || !opened.value()->Add(nzbFile.string(), EngineRun::download_path)) {
            return false;
        }
        queue = opened.value();
    }
    Engine engine(std::make_unique<ArticleDownloader>(), timing);
    ScopedProcessEngine installed(engine);
    engine.SetPostSource(queue.get());
    DE_SetMaxThreads(settings.workers);
    for (size_t index = 0; index < servers.size(); ++index) {
        DE_AddServer("127.0.0.1", nullptr, nullptr, servers[index].port);
        ServerEntry* entry = nullptr;
        if (DE_GetServer(static_cast<int>(index), &entry) != 0) return false;
        entry->level = servers[index].level;
        entry->pipeline = servers[index].pipeline;
    }
    // With an NZB queue the posts come from it, so no group is scanned.
    if (!queue) DE_AddGroup(kGroup);
    // A run still going after ten minutes counts as failed.
    if (!EngineRun::Start() || !EngineRun::WaitStopped(kRunBound)) return false;
    return EngineRun::errors == 0;
}

Measurement MeasureNzb(const fs::path& root, const fs::path& work,
                       const std::vector<Listed>& servers, const EngineSettings& settings,
                       const BenchPosts& posts) {
    Measurement nzb =
        MeasureInChild([&] { return EngineDownload(work, servers, settings, NzbPath(root)); });
    // The child's own success counts only if the decoded files under the job's folder match their
    // inputs.
    nzb.ok =
        nzb.ok && DecodedFilesMatch(work / "DOWNLOAD" / kNzbJob, posts.files, posts.file_bytes);
    // work is removed whether the run passed or not.
    fs::remove_all(work);
    return nzb;
}

}  // namespace gw::bench
