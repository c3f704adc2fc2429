// Whole-program download benchmark. Builds a spool of uuencoded multi-part posts, serves it
// with gw-newsd on loopback, and times in the same run, against the same server:
//   baseline: a plain NNTP client fetching every article with BODY over as many connections as
//             the engine has workers, writing the bytes undecoded, one file per post;
//   engine:   a full engine run (scan, workers, decoding) writing the decoded files, whose
//             contents are then compared with the originals.
// With --nzb 1 the posts are yEnc in articles of 512 KiB, listed in an NZB file as well, and a
// third contender runs:
//   nzb:      a full engine run fetching the same posts through the NZB queue, by Message-ID,
//             with no group scanned; its rate is reported as a ratio to the engine's.
// With --backup-missing PERCENT as well, a fourth:
//   fallback: the same NZB run with two servers, a main one (a second gw-newsd on the spool)
//             that lacks every article whose index is a multiple of 100 / PERCENT, and a backup
//             (the first) that has them all; its rate is reported as a ratio to nzb's.
// Each is measured in a child process of its own, so its CPU time and peak memory (max RSS) are
// its alone. Rates are decoded megabytes per second of wall time.
//
//   bench_download [--megabytes N] [--post-megabytes P] [--rounds R] [--workers W]
//                  [--short-polls 1] [--nzb 1] [--backup-missing PERCENT]
//
// --short-polls 1 shortens the engine's waits (the full-queue poll, the drain poll) through its
// internal timing setting, to show how much of the wall time they take; the figures that count
// are those of the shipped timing.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/download/bench_posts.h"
#include "bench/download/bench_processes.h"
#include "bench/download/engine_download.h"
#include "bench/download/measurement.h"
#include "bench/download/plain_body_fetch.h"
#include "bench/process_cpu.h"
#include "nzb/nzb_reader.h"

namespace {

namespace fs = std::filesystem;
using gw::bench::BenchPosts;
using gw::bench::DecodedFilesMatch;
using gw::bench::EngineDownload;
using gw::bench::EngineSettings;
using gw::bench::Fail;
using gw::bench::kGroup;
using gw::bench::kMegabyte;
using gw::bench::kYencPartsPerMegabyte;
using gw::bench::Listed;
using gw::bench::MakeSpool;
using gw::bench::MeasureInChild;
using gw::bench::Measurement;
using gw::bench::MeasureNzb;
using gw::bench::NzbPath;
using gw::bench::Report;
using gw::bench::SpoolBytes;
using gw::bench::StartNewsServer;
using gw::bench::StopNewsServer;

// Part numbers of one digit: subjects of a post must have equal lengths to be joined.
constexpr int kPartsPerPost = 9;

struct Options {
    size_t megabytes = 144;  // decoded; about 200 MB once uuencoded
    size_t post_megabytes = 3;
    int rounds = 2;
    int workers = 6;
    bool short_polls = false;
    bool nzb = false;
    int backup_missing_percent = 0;  // with nzb: 0 for no fallback contender

    int Parts() const {
        return nzb ? static_cast<int>(post_megabytes * kYencPartsPerMegabyte) : kPartsPerPost;
    }
    BenchPosts Posts(size_t file_count) const {
        return {file_count, post_megabytes * kMegabyte, Parts(), nzb};
    }
    EngineSettings Engine() const { return {workers, short_polls}; }
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (value <= 0) Fail("bad value for " + flag);
        if (flag == "--megabytes") {
            options.megabytes = static_cast<size_t>(value);
        } else if (flag == "--post-megabytes") {
            options.post_megabytes = static_cast<size_t>(value);
        } else if (flag == "--rounds") {
            options.rounds = value;
        } else if (flag == "--workers") {
            options.workers = value;
        } else if (flag == "--short-polls") {
            options.short_polls = true;
        } else if (flag == "--nzb") {
            options.nzb = true;
        } else if (flag == "--backup-missing") {
            options.nzb = true;
            options.backup_missing_percent = std::min(value, 100);
        } else {
            Fail("unknown option " + flag);
        }
    }
    return options;
}

struct Best {
    Measurement baseline;
    Measurement engine;
    Measurement nzb;
    Measurement fallback;
    bool all_ok = true;
};

// One round: the baseline and the engine, one after the other, against the same server.
void RunRound(int round, const fs::path& root, pid_t server, uint16_t port, uint16_t main_port,
              const Options& options, size_t file_count, Best& best) {
    const fs::path work = root / ("round" + std::to_string(round));
    fs::create_directories(work / "baseline");
    const gw::bench::PlainFetch plain{
        port, kGroup, file_count, options.Parts(), options.workers, work / "baseline"};
    const Measurement baseline = MeasureInChild([&] { return gw::bench::FetchBodies(plain); });
    fs::remove_all(work / "baseline");
    const double server_cpu_before = ProcessCpuSeconds(server);
    Measurement engine = MeasureInChild([&] {
        return EngineDownload(work, {{port, 0}}, options.Engine());
    });
    const double server_cpu = ProcessCpuSeconds(server) - server_cpu_before;
    engine.ok = engine.ok && DecodedFilesMatch(work / "DOWNLOAD" / kGroup, file_count,
                                               options.post_megabytes * kMegabyte);
    fs::remove_all(work);
    const double megabytes = static_cast<double>(file_count * options.post_megabytes);
    Report("baseline", baseline, megabytes);
    Report("engine", engine, megabytes);
    std::printf("          news server used %.2f s CPU during the engine run\n", server_cpu);
    best.all_ok = best.all_ok && baseline.ok && engine.ok;
    // nzb and fallback take turns at going first, each after the writes before it are on disk,
    // so that neither pays for the other's.
    const auto measure_nzb = [&] {
        sync();
        const Measurement nzb =
            MeasureNzb(root, work, {{port, 0}}, options.Engine(), options.Posts(file_count));
        Report("nzb", nzb, megabytes);
        best.all_ok = best.all_ok && nzb.ok;
        if (round == 0 || nzb.wall_seconds < best.nzb.wall_seconds) best.nzb = nzb;
    };
    const auto measure_fallback = [&] {
        sync();
        const Measurement fallback = MeasureNzb(root, work, {{main_port, 0}, {port, 1}},
                                                options.Engine(), options.Posts(file_count));
        Report("fallback", fallback, megabytes);
        best.all_ok = best.all_ok && fallback.ok;
        if (round == 0 || fallback.wall_seconds < best.fallback.wall_seconds) {
            best.fallback = fallback;
        }
    };
    if (main_port != 0 && round % 2 == 1) measure_fallback();
    if (options.nzb) measure_nzb();
    if (main_port != 0 && round % 2 == 0) measure_fallback();
    if (round == 0 || baseline.wall_seconds < best.baseline.wall_seconds) {
        best.baseline = baseline;
    }
    if (round == 0 || engine.wall_seconds < best.engine.wall_seconds) best.engine = engine;
}

// gw-newsd arguments that make it lack every article whose index in the NZB is a multiple of
// 100 / percent.
std::vector<std::string> MissingArticles(const fs::path& nzbFile, int percent) {
    const gw::NzbResult read = gw::ReadNzbFile(nzbFile.string());
    if (!read) Fail(read.error().text);
    const size_t every = static_cast<size_t>(100 / percent);
    std::vector<std::string> args;
    size_t index = 0;
    for (const gw::NzbFile& file : read.value().files) {
        for (const gw::NzbSegment& segment : file.segments) {
            if (index++ % every != 0) continue;
            args.push_back("--missing-id");
            args.push_back("<" + std::string(read.value().MessageId(segment)) + ">");
        }
    }
    std::printf("main server lacks %zu of %zu articles\n", args.size() / 2, index);
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    const size_t file_count = std::max<size_t>(1, options.megabytes / options.post_megabytes);
    const double megabytes = static_cast<double>(file_count * options.post_megabytes);

    char pattern[] = "/tmp/gw-bench-download-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("mkdtemp failed");
    const fs::path root = pattern;
    MakeSpool(root, options.Posts(file_count));
    // The spool's pages go to disk now, not while the first contender is writing its files.
    sync();
    uint16_t port = 0;
    const pid_t server = StartNewsServer(root / "spool", port);
    uint16_t main_port = 0;
    pid_t main_server = 0;
    if (options.backup_missing_percent > 0) {
        main_server =
            StartNewsServer(root / "spool", main_port,
                            MissingArticles(NzbPath(root), options.backup_missing_percent));
    }
    std::printf("%zu posts of %d parts: %.1f MB decoded, %.1f MB in articles; %d workers%s\n",
                file_count, options.Parts(), megabytes,
                static_cast<double>(SpoolBytes(root / "spool")) / kMegabyte, options.workers,
                options.short_polls ? ", short engine polls" : "");
    Best best;
    for (int round = 0; round < options.rounds; ++round) {
        RunRound(round, root, server, port, main_port, options, file_count, best);
    }
    for (const pid_t each : {server, main_server}) {
        if (each != 0) StopNewsServer(each);
    }
    fs::remove_all(root);

    std::printf(
        "best: baseline %.1f MB/s, engine %.1f MB/s, ratio %.0f%%; engine %.2f CPU s, "
        "max RSS %.1f MB\n",
        megabytes / best.baseline.wall_seconds, megabytes / best.engine.wall_seconds,
        100.0 * best.baseline.wall_seconds / best.engine.wall_seconds, best.engine.cpu_seconds,
        static_cast<double>(best.engine.max_rss_kb) / 1024.0);
    if (options.nzb) {
        std::printf("best: nzb %.1f MB/s, ratio to the engine's scan %.2f; nzb max RSS %.1f MB\n",
                    megabytes / best.nzb.wall_seconds,
                    best.engine.wall_seconds / best.nzb.wall_seconds,
                    static_cast<double>(best.nzb.max_rss_kb) / 1024.0);
    }
    if (main_port != 0) {
        std::printf("best: fallback %.1f MB/s, ratio to nzb with nothing missing %.2f\n",
                    megabytes / best.fallback.wall_seconds,
                    best.nzb.wall_seconds / best.fallback.wall_seconds);
    }
    return best.all_ok ? 0 : 1;
}
