// Post-processing benchmark. A set of incompressible payload in 100 MB 7z volumes (stored) with
// 10% PAR2 recovery data (about 2000 slices) is copied as a download leaves it, 3% of its data
// articles (700 KiB each, spread evenly) missing and zeroed. On identical copies, in the same
// round, `par2 r` then `7zz x` are run by hand (from the start of par2 to the end of 7zz) and
// ProcessSet takes its copy from the last article to the end (repair, unpacking, removal of the
// set's files). Both copies are written before either run, `sync` runs before each (so neither
// pays for the other's writes), the order alternates between rounds, and the best round of
// each is compared. Also the quick check of an undamaged copy (ReadPar2Index and
// QuickCheckPasses, from the CRCs the copy's articles gave) against the `par2 v` it spares.
//
//   bench_postproc [--size MB] [--rounds R]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/flag_values.h"
#include "bench/postproc/bench_set.h"
#include "bench/postproc/quiet_run.h"
#include "postproc/par2_index.h"
#include "postproc/set_check.h"
#include "postproc/set_processing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using gw::bench::BenchSet;

constexpr int kMissingPercent = 3;
constexpr int kQuickCheckRepeats = 10;

struct Options {
    int megabytes = 1024;
    int rounds = 1;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    if (!gw::bench::ReadFlagValues(
            argc, argv, {{"--size", &options.megabytes}, {"--rounds", &options.rounds}})) {
        std::fprintf(stderr, "usage: bench_postproc [--size MB] [--rounds R]\n");
        std::exit(2);
    }
    return options;
}

// CPU seconds of this process and of the children it has waited for.
double CpuSeconds() {
    double seconds = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        seconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return seconds;
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// Times `work` after a sync, so that writes still pending from before are not its cost.
template <typename Work>
Timing Timed(Work work) {
    sync();
    const auto start = Clock::now();
    const double cpu = CpuSeconds();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds() - cpu};
}

void RunByHand(const std::vector<std::string>& argv, const fs::path& directory) {
    const gw::bench::QuietRun run = gw::bench::RunQuietly(argv, directory.string());
    if (!run.started || run.exitStatus != 0) {
        throw std::runtime_error(argv[0] + " " + argv[1] + " failed in " + directory.string());
    }
}

Timing RepairByHand(const fs::path& directory) {
    return Timed([&] {
        RunByHand({"par2", "r", "bench.par2"}, directory);
        RunByHand({"7zz", "x", "bench.7z.001"}, directory);
    });
}

Timing RepairByProcessSet(const gw::NzbSet& set) {
    std::string lastStage;
    gw::SetProcessingHooks hooks;
    hooks.stage = [&lastStage](gw::SetStage, const std::string& text) { lastStage = text; };
    const std::atomic<bool> stop{false};
    std::atomic<bool> toolRunning{false};
    gw::SetEnding ending = gw::SetEnding::kFailed;
    const Timing timing = Timed(
        [&] { ending = gw::ProcessSet(set, gw::PostProcessSettings{}, hooks, stop, toolRunning); });
    if (ending != gw::SetEnding::kDone) throw std::runtime_error("ProcessSet: " + lastStage);
    return timing;
}

// The payload unpacked whole; with `alone`, nothing else left beside it.
void CheckUnpacked(const BenchSet& set, const fs::path& directory, bool alone) {
    const fs::path unpacked = directory / set.payload.filename();
    if (!gw::bench::SameBytes(unpacked, set.payload)) {
        throw std::runtime_error(unpacked.string() + " differs from the payload");
    }
    if (alone && std::distance(fs::directory_iterator(directory), fs::directory_iterator()) != 1) {
        throw std::runtime_error("set files left in " + directory.string());
    }
}

struct QuickCheckFigures {
    double quickSeconds = 1e9;
    double verifySeconds = 1e9;
};

QuickCheckFigures MeasureQuickCheck(const BenchSet& set, const fs::path& root, int rounds) {
    const fs::path directory = root / "undamaged";
    const gw::NzbSet copy = gw::bench::CopyAsDownloaded(set, {}, directory);
    const std::string index = (directory / set.par2Files.front()).string();
    QuickCheckFigures figures;
    for (int i = 0; i < kQuickCheckRepeats; ++i) {
        bool passes = false;
        const Timing timing = Timed([&] {
            const gw::Par2IndexResult read = gw::ReadPar2Index(index);
            passes = read && gw::QuickCheckPasses(*read, copy.files);
        });
        if (!passes) throw std::runtime_error("the quick check fails on the undamaged set");
        figures.quickSeconds = std::min(figures.quickSeconds, timing.wall);
    }
    for (int round = 0; round < rounds; ++round) {
        const Timing timing = Timed([&] {
            RunByHand({"par2", "v", set.par2Files.front()}, directory);
        });
        figures.verifySeconds = std::min(figures.verifySeconds, timing.wall);
    }
    fs::remove_all(directory);
    return figures;
}

void Run(const Options& options, const fs::path& root) {
    const auto start = Clock::now();
    const BenchSet set =
        gw::bench::MakeBenchSet(root, static_cast<uint64_t>(options.megabytes) << 20);
    const auto missing = gw::bench::SpreadMissingArticles(set, kMissingPercent);
    size_t articles = 0;
    size_t lost = 0;
    for (const std::vector<bool>& volume : missing) {
        articles += volume.size();
        lost += static_cast<size_t>(std::count(volume.begin(), volume.end(), true));
    }
    std::printf(
        "set: %d MB of payload in %zu 7z volumes, slices of %llu bytes, %zu PAR2 files "
        "(par2 create took %.1f s)\n",
        options.megabytes, set.dataVolumes.size(), static_cast<unsigned long long>(set.sliceSize),
        set.par2Files.size(), set.par2CreateSeconds);
    std::printf("damage: %zu of the %zu data articles of %llu bytes missing\n", lost, articles,
                static_cast<unsigned long long>(gw::bench::kArticleBytes));

    const QuickCheckFigures quick = MeasureQuickCheck(set, root, options.rounds);
    std::printf("quick check of the undamaged set: %.2f ms; par2 v of the same files: %.1f s\n",
                quick.quickSeconds * 1000, quick.verifySeconds);
    std::fflush(stdout);

    Timing bestByHand{1e9, 0};
    Timing bestOurs{1e9, 0};
    for (int round = 0; round < options.rounds; ++round) {
        const fs::path byHandDirectory = root / "by-hand";
        const fs::path oursDirectory = root / "ours";
        fs::remove_all(byHandDirectory);
        fs::remove_all(oursDirectory);
        gw::bench::CopyAsDownloaded(set, missing, byHandDirectory);
        const gw::NzbSet ours = gw::bench::CopyAsDownloaded(set, missing, oursDirectory);
        Timing byHand;
        Timing processed;
        if (round % 2 == 0) {
            byHand = RepairByHand(byHandDirectory);
            processed = RepairByProcessSet(ours);
        } else {
            processed = RepairByProcessSet(ours);
            byHand = RepairByHand(byHandDirectory);
        }
        CheckUnpacked(set, byHandDirectory, false);
        CheckUnpacked(set, oursDirectory, true);
        std::printf(
            "round %d (%s first): by hand %.1f s (CPU %.1f s), ProcessSet %.1f s "
            "(CPU %.1f s), ratio %.3f\n",
            round + 1, round % 2 == 0 ? "by hand" : "ProcessSet", byHand.wall, byHand.cpu,
            processed.wall, processed.cpu, processed.wall / byHand.wall);
        std::fflush(stdout);
        if (byHand.wall < bestByHand.wall) bestByHand = byHand;
        if (processed.wall < bestOurs.wall) bestOurs = processed;
    }
    fs::remove_all(root / "by-hand");
    fs::remove_all(root / "ours");

    std::printf(
        "repair and unpack, best of %d: by hand %.1f s, ProcessSet %.1f s, ratio %.3f "
        "(goal: at most 1.1)\n",
        options.rounds, bestByHand.wall, bestOurs.wall, bestOurs.wall / bestByHand.wall);
    std::printf("quick check: %.2f ms against par2 v's %.1f s (goal: under 0.5 s)\n",
                quick.quickSeconds * 1000, quick.verifySeconds);
    std::printf("whole run: %.1f min\n",
                std::chrono::duration<double>(Clock::now() - start).count() / 60);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    char pattern[] = "/tmp/gw-bench-postproc-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    const fs::path root = pattern;
    int status = 0;
    try {
        Run(options, root);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_postproc: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(root);
    return status;
}
