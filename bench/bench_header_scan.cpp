// The header scan's cost per subject line with many posts pending. A real listing (XHDR Subject)
// comes from the test news server over loopback and goes through the engine's scan: socket
// reads, upper-casing, parsing, post assembly. Its posts have two parts, the second part listed
// a thousand lines after the first, so that the pending posts' index (not the short list of the
// newest posts) finds each post; completed posts are dropped, as no workers take them, and the
// pending count stays where it was put. Lines per second are counted on the scanning thread's
// CPU time, so that the news server's share (it reads one spool file per line) stays out; each
// pending count is reported against the figure at 0 pending posts measured in the same run.
//
//   bench_header_scan [--lines N] [--rounds R]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/flag_values.h"
#include "engine/engine_object.h"
#include "engine/header_scan.h"
#include "engine/nntp_connection.h"
#include "engine/post_assembly.h"
#include "engine/server_read.h"
#include "sockets/sockets.h"
#include "tools/newsserver/news_server.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGroup = "alt.binaries.scan";
constexpr int kPostsPerBlock = 500;  // a block lists every first part, then every second part
constexpr int64_t kPendingCounts[] = {0, 10000, 100000};

struct Options {
    int lines = 30000;
    int rounds = 5;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    if (!gw::bench::ReadFlagValues(argc, argv,
                                   {{"--lines", &options.lines}, {"--rounds", &options.rounds}})) {
        std::fprintf(stderr, "usage: bench_header_scan [--lines N] [--rounds R]\n");
        std::exit(2);
    }
    return options;
}

// Article n of the listing: post n / 2 of its block, first parts before second parts.
std::string ListedSubject(int index) {
    const int block = index / (2 * kPostsPerBlock);
    const int within = index % (2 * kPostsPerBlock);
    const int post = block * kPostsPerBlock + within % kPostsPerBlock;
    const int part = within / kPostsPerBlock + 1;
    return "new upload " + std::to_string(post) + " of the day (" + std::to_string(part) +
           "/2) file" + std::to_string(post) + ".rar";
}

void WriteSpool(const fs::path& spool, int lines) {
    fs::create_directories(spool / kGroup);
    for (int i = 0; i < lines; ++i) {
        std::ofstream(spool / kGroup / std::to_string(i + 1))
            << "From: poster@example.invalid\r\nSubject: " << ListedSubject(i) << "\r\n\r\nx\r\n";
    }
}

// Pending posts that the listing never completes, of many lengths and totals.
void FillPending(gw::PendingPosts& pending, int64_t count) {
    pending.Clear();
    for (int64_t i = 0; i < count; ++i) {
        const std::string subject = "HOLIDAY SET " + std::to_string(i) + " (1/" +
                                    std::to_string(3 + i % 40) + ") PICTURE" + std::to_string(i) +
                                    ".JPG";
        std::unique_ptr<gw::PostJob> job;
        pending.Add(gw::MakeArticleRecord(subject, "ALT.BINARIES.OTHER", static_cast<uint32_t>(i)),
                    job);
    }
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One scan of the whole group, as the engine thread makes it; the scanning thread's CPU seconds.
double ScanOnce(gw::Engine& engine, std::vector<char>& lineBuffer) {
    std::unique_ptr<BufferSocket> connection = gw::ConnectServer(engine, 0);
    if (!connection) {
        std::fprintf(stderr, "bench_header_scan: no connection to the news server\n");
        std::exit(1);
    }
    GroupEntry group{kGroup, 0, 0, 0};
    const double start = ThreadCpuSeconds();
    gw::ScanGroup(engine, *connection, group, 0, lineBuffer);
    return ThreadCpuSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    char pattern[] = "/tmp/gw-bench-scan-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const fs::path spool = fs::path(pattern) / "spool";
    WriteSpool(spool, options.lines);
    gw::testnews::NewsServer server(spool);
    server.Start();
    gw::Engine engine;
    engine.AddServer("127.0.0.1", nullptr, nullptr, server.port());
    gw::EngineState& state = engine.state();
    state.headerNames.assign(1, "Subject");
    gw::StoreSwitch(state.running, 1);
    gw::ScopedReadCancel stopEndsWaits(engine.watchdog(), state.running, 0);
    gw::PendingPosts& pending = engine.pending();
    pending.SetLimit(static_cast<size_t>(kPendingCounts[std::size(kPendingCounts) - 1]) * 2);
    std::vector<char> lineBuffer(gw::kHeaderLineLength + 1);

    std::printf("%d listed subject lines, best of %d scans per pending count\n", options.lines,
                options.rounds);
    double baseline = 0;
    for (int64_t count : kPendingCounts) {
        double best = 0;
        for (int round = 0; round < options.rounds; ++round) {
            FillPending(pending, count);
            const double seconds = ScanOnce(engine, lineBuffer);
            best = round == 0 ? seconds : std::min(best, seconds);
        }
        const double rate = options.lines / best;
        if (count == 0) baseline = rate;
        std::printf(
            "%7lld pending posts: %10.0f lines/s of scanning CPU (%.3f s), ratio to 0: %.2f\n",
            static_cast<long long>(count), rate, best, rate / baseline);
    }
    server.Stop();
    fs::remove_all(pattern);
    return 0;
}
