// The engine's side of the whole-program download benchmarks: a full engine run against the
// benchmark's news servers, by a scan of the group or through the NZB queue, in the calling
// process (one run per process: see EngineRun).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "bench/download/bench_posts.h"
#include "bench/download/measurement.h"
#include "engine/engine.h"

namespace gw::bench {

// A news server of the run.
struct Listed {
    uint16_t port = 0;
    uint32_t level = 0;  // 0 main, 1 backup
    uint32_t pipeline = kDefaultPipeline;
};

struct EngineSettings {
    int workers = 0;
    // Shortens the engine's waits (the full-queue poll, the drain poll), to show how much of the
    // wall time they take.
    bool short_polls = false;
};

// A full engine run in `work`, files written under work/DOWNLOAD: a scan of kGroup, or with
// `nzbFile` the NZB queue and no group. True when it ended with no error.
bool EngineDownload(const std::filesystem::path& work, const std::vector<Listed>& servers,
                    const EngineSettings& settings, const std::filesystem::path& nzbFile = {});

// The engine's run through the NZB queue of the posts made under `root`, in a child process,
// its files checked; `work` is removed afterwards.
Measurement MeasureNzb(const std::filesystem::path& root, const std::filesystem::path& work,
                       const std::vector<Listed>& servers, const EngineSettings& settings,
                       const BenchPosts& posts);

}  // namespace gw::bench
