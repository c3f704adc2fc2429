// A news server far away: NZB downloads of yEnc articles of 512 KiB against gw-newsd with a
// reply delay (the round trip to the server), next to the same downloads with no delay, in the
// same run, against the same spool. Three contenders, each an engine run through the NZB queue
// in a child process of its own, its files checked byte for byte:
//   near:  no reply delay, the default pipeline depth: the reference;
//   far:   each reply DELAY ms after its command, the default pipeline depth;
//   far-1: the same delay, pipeline depth 1 (each request waits for the reply before it).
// Every connection of all three is capped at the same rate, as the line to a far server is:
// with the cap well below what loopback carries, the reference is held by the cap and not by
// the CPU, so the ratios show what the round trips cost. Rates are decoded megabytes per
// second of wall time; the order of the contenders turns from round to round, each after a
// sync, and the best round of each counts.
//
//   bench_far_server [--megabytes N] [--post-megabytes P] [--rounds R] [--workers W]
//                    [--reply-delay-ms DELAY] [--rate-limit-mb CAP]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "bench/download/bench_posts.h"
#include "bench/download/bench_processes.h"
#include "bench/download/engine_download.h"
#include "bench/download/measurement.h"
#include "bench/flag_values.h"

namespace gw::bench {
namespace {

namespace fs = std::filesystem;

struct Options {
    int megabytes = 240;  // decoded
    // Files of 20 articles: the volumes of a posted archive are mostly this size or larger.
    int post_megabytes = 10;
    int rounds = 3;
    int workers = 6;
    int reply_delay_ms = 50;
    // MB/s per connection: six connections at 10 carry 60 MB/s, a good line to a server on
    // another continent, and a tenth of what the engine decodes on loopback.
    int rate_limit_mb = 10;

    BenchPosts Posts() const {
        const size_t files = static_cast<size_t>(std::max(1, megabytes / post_megabytes));
        const size_t file_bytes = static_cast<size_t>(post_megabytes) * kMegabyte;
        return {files, file_bytes, static_cast<int>(post_megabytes * kYencPartsPerMegabyte), true};
    }
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    if (!ReadFlagValues(argc, argv,
                        {{"--megabytes", &options.megabytes},
                         {"--post-megabytes", &options.post_megabytes},
                         {"--rounds", &options.rounds},
                         {"--workers", &options.workers},
                         {"--reply-delay-ms", &options.reply_delay_ms},
                         {"--rate-limit-mb", &options.rate_limit_mb}})) {
        Fail(
            "usage: bench_far_server [--megabytes N] [--post-megabytes P] [--rounds R] "
            "[--workers W] [--reply-delay-ms DELAY] [--rate-limit-mb CAP]");
    }
    return options;
}

struct Contender {
    const char* name;
    Listed server;
    Measurement best;
};

// The two servers of the run, on the same spool and capped alike: near with no reply delay,
// far with the delay.
struct Servers {
    pid_t near = 0;
    pid_t far = 0;
    uint16_t near_port = 0;
    uint16_t far_port = 0;
};

Servers StartServers(const fs::path& spool, const Options& options) {
    const uint64_t cap = static_cast<uint64_t>(options.rate_limit_mb) * kMegabyte;
    const std::vector<std::string> capped = {"--rate-limit", std::to_string(cap)};
    std::vector<std::string> delayed = capped;
    delayed.insert(delayed.end(), {"--reply-delay-ms", std::to_string(options.reply_delay_ms)});
    Servers servers;
    servers.near = StartNewsServer(spool, servers.near_port, capped);
    servers.far = StartNewsServer(spool, servers.far_port, delayed);
    return servers;
}

// Each round runs every contender once, each after a sync, starting one further along the list
// than the round before; the best measurement of each is kept. False when a run failed or its
// files differ.
bool RunRounds(std::span<Contender> contenders, const fs::path& root, const Options& options,
               const BenchPosts& posts, double megabytes) {
    const fs::path work = root / "work";
    bool all_ok = true;
    for (int round = 0; round < options.rounds; ++round) {
        for (size_t turn = 0; turn < contenders.size(); ++turn) {
            Contender& contender = contenders[(round + turn) % contenders.size()];
            sync();
            const Measurement m =
                MeasureNzb(root, work, {contender.server}, {options.workers, false}, posts);
            Report(contender.name, m, megabytes);
            all_ok = all_ok && m.ok;
            if (round == 0 || m.wall_seconds < contender.best.wall_seconds) contender.best = m;
        }
    }
    return all_ok;
}

// The whole benchmark; its exit code.
int RunBenchmark(const Options& options) {
    const BenchPosts posts = options.Posts();
    const double megabytes = static_cast<double>(posts.files * posts.file_bytes) / kMegabyte;
    char pattern[] = "/tmp/gw-bench-far-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("mkdtemp failed");
    const fs::path root = pattern;
    MakeSpool(root, posts);
    // The spool's pages go to disk now, not while the first contender is writing its files.
    sync();
    const Servers servers = StartServers(root / "spool", options);

    const double article_megabytes = static_cast<double>(SpoolBytes(root / "spool")) / kMegabyte;
    // What the cap lets through, in decoded MB/s, when every worker's connection is busy.
    const double capped_rate =
        options.workers * options.rate_limit_mb * megabytes / article_megabytes;
    std::printf("%zu posts of %d articles: %.1f MB decoded, %.1f MB in articles; %d workers\n",
                posts.files, posts.parts, megabytes, article_megabytes, options.workers);
    std::printf(
        "every connection capped at %d MB/s, as the line to a far server: at most %.1f MB/s "
        "decoded over %d workers, well below what loopback carries, so that the reference is "
        "held by the cap, not by the CPU\n",
        options.rate_limit_mb, capped_rate, options.workers);
    std::printf(
        "near: no reply delay, pipeline %u; far: %d ms before each reply, pipeline %u; "
        "far-1: %d ms, pipeline 1\n",
        kDefaultPipeline, options.reply_delay_ms, kDefaultPipeline, options.reply_delay_ms);

    Contender contenders[] = {{"near", {servers.near_port, 0, kDefaultPipeline}, {}},
                              {"far", {servers.far_port, 0, kDefaultPipeline}, {}},
                              {"far-1", {servers.far_port, 0, 1}, {}}};
    const bool all_ok = RunRounds(contenders, root, options, posts, megabytes);
    StopNewsServer(servers.near);
    StopNewsServer(servers.far);
    fs::remove_all(root);

    const auto rate = [&](const Contender& c) { return megabytes / c.best.wall_seconds; };
    const auto& [near, far, far_1] = contenders;
    std::printf(
        "best: near %.1f MB/s (%.2f of what the cap allows), far %.1f MB/s, far-1 %.1f "
        "MB/s\n",
        rate(near), rate(near) / capped_rate, rate(far), rate(far_1));
    std::printf("ratios to near: far %.2f (pipeline %u), far-1 %.2f (pipeline 1)\n",
                rate(far) / rate(near), kDefaultPipeline, rate(far_1) / rate(near));
    return all_ok ? 0 : 1;
}

}  // namespace
}  // namespace gw::bench

int main(int argc, char** argv) {
    return gw::bench::RunBenchmark(gw::bench::ParseOptions(argc, argv));
}
