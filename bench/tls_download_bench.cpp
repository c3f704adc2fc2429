// bench_tls_download: whole engine runs (scan, workers, yEnc decoding, files written) against
// the test news server, in plain text and over TLS through stunnel4 (a throw-away CA trusted
// through GLEANWIRE_TLS_CA_FILE), alternating in the same run. Each run fetches posts of its
// own (the content signatures would otherwise skip them). Prints the best decoded MB/s of each
// and their ratio, and the CPU time per decoded GB over all rounds: this process (engine and
// news server) in both, stunnel4's relay besides in TLS.
//   bench_tls_download [--megabytes N] [--rounds R]      (defaults: 48 MB per run, 5 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/engine_run.h"
#include "bench/process_cpu.h"
#include "download/article_downloader.h"
#include "engine/engine.h"
#include "engine/nntp_connection.h"
#include "engine_api/process_engine.h"
#include "stunnel.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "tools/newsserver/news_server.h"
#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMegabyte = 1e6;
constexpr size_t kPostBytes = 3000000;
constexpr int kPartsPerPost = 8;
constexpr char kHost[] = "localhost";
constexpr auto kRunBound = std::chrono::minutes(10);
constexpr std::chrono::milliseconds kShortPoll{5};

struct Options {
    int megabytes = 48;
    int rounds = 5;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0) options.megabytes = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) options.rounds = std::atoi(argv[i + 1]);
    }
    options.megabytes = std::max(options.megabytes, 3);
    options.rounds = std::max(options.rounds, 1);
    return options;
}

// yEnc posts of random bytes in `group`; the bytes they decode to.
size_t MakePosts(gw::postenc::Spool& spool, const std::string& group, int megabytes,
                 uint32_t seed) {
    std::mt19937 generator(seed);
    gw::postenc::PostOptions options;
    options.group = group;
    const size_t posts = std::max<size_t>(1, static_cast<size_t>(megabytes) * 1000000 / kPostBytes);
    for (size_t post = 0; post < posts; ++post) {
        std::string bytes(kPostBytes, '\0');
        for (char& c : bytes) c = static_cast<char>(generator());
        const std::string name = "file" + std::to_string(post) + ".bin";
        gw::postenc::AddToSpool(spool, group,
                                gw::postenc::YencPost({name, bytes}, kPartsPerPost, options));
    }
    return posts * kPostBytes;
}

// Seconds of one engine run over `group` on the server at `port`; throws when it fails.
double Download(const std::string& group, uint16_t port, bool tls, size_t expected_bytes) {
    DE_FlushServers();
    DE_FlushGroups();
    DE_AddServer(kHost, nullptr, nullptr, port);
    ServerEntry* entry = nullptr;
    DE_GetServer(0, &entry);
    entry->tls = tls;
    DE_AddGroup(group.c_str());
    const auto start = std::chrono::steady_clock::now();
    if (!EngineRun::Start()) throw std::runtime_error("the engine did not start");
    if (!EngineRun::WaitStopped(kRunBound)) throw std::runtime_error("the engine run did not end");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uintmax_t decoded = 0;
    // Decoded files only: the layout also makes the group's description directory.
    for (const auto& file : fs::directory_iterator(fs::path(EngineRun::download_path) / group)) {
        if (file.is_regular_file()) decoded += file.file_size();
    }
    if (EngineRun::errors != 0 || decoded != expected_bytes)
        throw std::runtime_error("the download of " + group + " was incomplete");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) try {
    const Options options = ParseOptions(argc, argv);
    gw::test::TempDir dir;
    gw::test::ScopedWorkingDir working_dir(dir.path());
    EngineRun::download_path = (dir.path() / "DOWNLOAD").string();
    gw::postenc::Spool spool(dir.path() / "spool");
    fs::create_directories(dir.path() / "spool");
    gw::testnews::NewsServer server(dir.path() / "spool");
    server.Start();
    gw::test::TestCa ca(dir.path(), "bench-ca");
    gw::test::Stunnel tunnel(dir.path(), ca.Issue("server", {kHost}), server.port());
    setenv(gw::kTrustedCaVariable, ca.certificate().c_str(), 1);
    gw::EngineTiming timing;
    timing.drainPoll = kShortPoll;
    timing.queueFullPoll = kShortPoll;
    gw::Engine engine(std::make_unique<gw::ArticleDownloader>(), timing);
    gw::ScopedProcessEngine installed(engine);

    double best_plain = 0, best_tls = 0;
    double plain_cpu = 0, tls_cpu = 0, relay_cpu = 0;
    size_t bytes = 0;
    for (int round = 0; round < options.rounds; ++round) {
        const std::string plain_group = "bench.plain." + std::to_string(round);
        const std::string tls_group = "bench.tls." + std::to_string(round);
        bytes = MakePosts(spool, plain_group, options.megabytes, 2 * round + 1);
        MakePosts(spool, tls_group, options.megabytes, 2 * round + 2);
        double cpu_before = ProcessCpuSeconds(getpid());
        best_plain = std::max(best_plain, 1 / Download(plain_group, server.port(), false, bytes));
        plain_cpu += ProcessCpuSeconds(getpid()) - cpu_before;
        cpu_before = ProcessCpuSeconds(getpid());
        const double relay_before = ProcessCpuSeconds(tunnel.pid());
        best_tls = std::max(best_tls, 1 / Download(tls_group, tunnel.port(), true, bytes));
        tls_cpu += ProcessCpuSeconds(getpid()) - cpu_before;
        relay_cpu += ProcessCpuSeconds(tunnel.pid()) - relay_before;
        fs::remove_all(dir.path() / "spool" / plain_group);
        fs::remove_all(dir.path() / "spool" / tls_group);
        fs::remove_all(EngineRun::download_path);
    }
    const double megabytes = static_cast<double>(bytes) / kMegabyte;
    std::printf("engine download of %.1f MB of yEnc posts, best of %d rounds (machine shared):\n",
                megabytes, options.rounds);
    std::printf("plain %8.1f MB/s   TLS via stunnel4 %8.1f MB/s   ratio %.2f\n",
                megabytes * best_plain, megabytes * best_tls, best_tls / best_plain);
    const double gigabytes = megabytes * options.rounds / 1000;
    std::printf("CPU per GB: plain %.2f s   TLS %.2f s + stunnel4 %.2f s   ratio %.2f\n",
                plain_cpu / gigabytes, tls_cpu / gigabytes, relay_cpu / gigabytes,
                plain_cpu / (tls_cpu + relay_cpu));
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "bench_tls_download: %s\n", error.what());
    return 1;
}
