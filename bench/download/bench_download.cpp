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
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/download/plain_body_fetch.h"
#include "bench/engine_run.h"
#include "bench/process_cpu.h"
#include "download/article_downloader.h"
#include "engine/engine.h"
#include "engine/engine_object.h"
#include "engine/engine_state.h"
#include "engine_api/process_engine.h"
#include "nzb/nzb_queue.h"
#include "nzb/nzb_reader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kGroup[] = "alt.binaries.bench";
constexpr size_t kMegabyte = 1024 * 1024;
// Part numbers of one digit: subjects of a post must have equal lengths to be joined.
constexpr int kPartsPerPost = 9;
// yEnc articles of 512 KiB, as posters make them today.
constexpr size_t kYencPartsPerMegabyte = 2;
constexpr char kNzbJob[] = "posts";
constexpr size_t kChunkBytes = 64 * 1024;
constexpr auto kRunBound = std::chrono::minutes(10);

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
};

struct Measurement {
    double wall_seconds = 0;
    double cpu_seconds = 0;
    long max_rss_kb = 0;
    bool ok = false;
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_download: %s\n", what.c_str());
    std::exit(2);
}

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

// Random-looking bytes (nothing repeats, so no part is taken for a duplicate), the same for the
// same seed: the input files are written from it and the decoded files checked against it.
class InputBytes {
  public:
    explicit InputBytes(uint32_t seed) : state_(seed * 2654435761u + 7) {}
    void Fill(std::vector<char>& chunk) {
        for (char& byte : chunk) {
            state_ = state_ * 1103515245u + 12345u;
            byte = static_cast<char>(state_ >> 23);
        }
    }

  private:
    uint32_t state_;
};

std::string InputName(size_t index) {
    return "file" + std::to_string(index) + ".bin";
}

void WriteInputFile(const fs::path& path, size_t bytes, uint32_t seed) {
    std::vector<char> chunk(kChunkBytes);
    InputBytes input(seed);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) Fail("cannot write " + path.string());
    for (size_t written = 0; written < bytes; written += chunk.size()) {
        input.Fill(chunk);
        std::fwrite(chunk.data(), 1, chunk.size(), out);
    }
    std::fclose(out);
}

// Whether the decoded file holds exactly the bytes its input file held.
bool SameAsInput(const fs::path& path, size_t bytes, uint32_t seed) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    std::vector<char> expected(kChunkBytes), got(kChunkBytes);
    InputBytes input(seed);
    bool same = true;
    for (size_t read = 0; same && read < bytes; read += expected.size()) {
        input.Fill(expected);
        same = std::fread(got.data(), 1, got.size(), in) == got.size() && got == expected;
    }
    same = same && std::fgetc(in) == EOF;
    std::fclose(in);
    return same;
}

bool DecodedFilesMatch(const fs::path& directory, size_t files, size_t bytes) {
    for (size_t i = 0; i < files; ++i) {
        if (!SameAsInput(directory / InputName(i), bytes, static_cast<uint32_t>(i))) {
            std::fprintf(stderr, "%s differs from its input\n", InputName(i).c_str());
            return false;
        }
    }
    return true;
}

pid_t Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) {
        Fail("cannot start " + args[0]);
    }
    return pid;
}

int WaitExit(pid_t pid, rusage* usage = nullptr) {
    int status = 0;
    rusage ignored{};
    while (wait4(pid, &status, 0, usage ? usage : &ignored) < 0) {
        if (errno != EINTR) Fail("wait4 failed");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts gw-newsd on the spool, with its extra arguments, and reads the port it prints.
pid_t StartNewsServer(const fs::path& spool, uint16_t& port,
                      const std::vector<std::string>& extra = {}) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) Fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {GW_NEWSD_PATH, "--spool", spool.string(), "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    const pid_t pid = Spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    char text[32] = {};
    size_t length = 0;
    while (length + 1 < sizeof text) {
        const ssize_t got = read(pipe_fds[0], text + length, 1);
        if (got <= 0 || text[length] == '\n') break;
        ++length;
    }
    close(pipe_fds[0]);
    port = static_cast<uint16_t>(std::atoi(text));
    if (port == 0) Fail("gw-newsd printed no port");
    return pid;
}

// Runs `work` in a child process; its wall time, CPU time and peak memory.
template <typename Work>
Measurement MeasureInChild(Work work) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) std::_Exit(work() ? 0 : 1);
    rusage usage{};
    const int exit_code = WaitExit(pid, &usage);
    Measurement m;
    m.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.max_rss_kb = usage.ru_maxrss;
    m.ok = exit_code == 0;
    return m;
}

uintmax_t SpoolBytes(const fs::path& spool) {
    uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(spool / kGroup)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    return bytes;
}

// The input files, encoded into the spool by gw-postenc (with the NZB of the posts for --nzb),
// then removed.
void MakeSpool(const fs::path& root, size_t file_count, const Options& options) {
    const size_t file_bytes = options.post_megabytes * kMegabyte;
    fs::create_directories(root / "input");
    std::vector<std::string> postenc = {
        GW_POSTENC_PATH, "--spool", (root / "spool").string(),      "--group",
        kGroup,          "--parts", std::to_string(options.Parts())};
    if (options.nzb) {
        postenc.insert(postenc.end(),
                       {"--yenc", "--nzb", (root / (std::string(kNzbJob) + ".nzb")).string()});
    }
    for (size_t i = 0; i < file_count; ++i) {
        const fs::path input = root / "input" / InputName(i);
        WriteInputFile(input, file_bytes, static_cast<uint32_t>(i));
        postenc.push_back(input.string());
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int postenc_exit = WaitExit(Spawn(postenc, &quiet));
    posix_spawn_file_actions_destroy(&quiet);
    if (postenc_exit != 0) Fail("gw-postenc failed");
    fs::remove_all(root / "input");
}

// A news server of the run, and its level (0 main, 1 backup).
struct Listed {
    uint16_t port;
    uint32_t level;
};

// A full engine run: a scan of the group, or with `nzbFile` the NZB queue and no group.
bool EngineDownload(const fs::path& work, const std::vector<Listed>& servers,
                    const Options& options, const fs::path& nzbFile = {}) {
    fs::create_directories(work / "DOWNLOAD");
    fs::current_path(work);
    EngineRun::download_path = (work / "DOWNLOAD").string();
    gw::EngineTiming timing;
    if (options.short_polls) {
        constexpr std::chrono::milliseconds kShortPoll{5};
        timing.drainPoll = kShortPoll;
        timing.queueFullPoll = kShortPoll;
    }
    std::shared_ptr<gw::NzbQueue> queue;
    if (!nzbFile.empty()) {
        auto opened = gw::NzbQueue::Open(gw::kNzbQueueFile);
        if (!opened || !opened.value()->Add(nzbFile.string(), EngineRun::download_path)) {
            return false;
        }
        queue = opened.value();
    }
    gw::Engine engine(std::make_unique<gw::ArticleDownloader>(), timing);
    gw::ScopedProcessEngine installed(engine);
    engine.SetPostSource(queue.get());
    DE_SetMaxThreads(options.workers);
    for (const Listed& server : servers) {
        DE_AddServer("127.0.0.1", nullptr, nullptr, server.port);
        engine.state().servers.back()->level = server.level;
    }
    if (!queue) DE_AddGroup(kGroup);
    if (!EngineRun::Start() || !EngineRun::WaitStopped(kRunBound)) return false;
    return EngineRun::errors == 0;
}

void Report(const char* name, const Measurement& m, double megabytes) {
    std::printf("%-9s %8.2f s wall %8.2f s CPU %8.1f MB/s %8.1f MB max RSS %s\n", name,
                m.wall_seconds, m.cpu_seconds, megabytes / m.wall_seconds,
                static_cast<double>(m.max_rss_kb) / 1024.0, m.ok ? "" : "FAILED");
}

struct Best {
    Measurement baseline;
    Measurement engine;
    Measurement nzb;
    Measurement fallback;
    bool all_ok = true;
};

// The engine's run through the NZB queue, its files checked like the scan's.
Measurement MeasureNzb(const fs::path& root, const fs::path& work,
                       const std::vector<Listed>& servers, const Options& options,
                       size_t file_count) {
    Measurement nzb = MeasureInChild([&] {
        return EngineDownload(work, servers, options, root / (std::string(kNzbJob) + ".nzb"));
    });
    nzb.ok = nzb.ok && DecodedFilesMatch(work / "DOWNLOAD" / kNzbJob, file_count,
                                         options.post_megabytes * kMegabyte);
    fs::remove_all(work);
    return nzb;
}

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
    Measurement engine = MeasureInChild([&] { return EngineDownload(work, {{port, 0}}, options); });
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
        const Measurement nzb = MeasureNzb(root, work, {{port, 0}}, options, file_count);
        Report("nzb", nzb, megabytes);
        best.all_ok = best.all_ok && nzb.ok;
        if (round == 0 || nzb.wall_seconds < best.nzb.wall_seconds) best.nzb = nzb;
    };
    const auto measure_fallback = [&] {
        sync();
        const Measurement fallback =
            MeasureNzb(root, work, {{main_port, 0}, {port, 1}}, options, file_count);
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
    MakeSpool(root, file_count, options);
    // The spool's pages go to disk now, not while the first contender is writing its files.
    sync();
    uint16_t port = 0;
    const pid_t server = StartNewsServer(root / "spool", port);
    uint16_t main_port = 0;
    pid_t main_server = 0;
    if (options.backup_missing_percent > 0) {
        main_server = StartNewsServer(root / "spool", main_port,
                                      MissingArticles(root / (std::string(kNzbJob) + ".nzb"),
                                                      options.backup_missing_percent));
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
        if (each == 0) continue;
        kill(each, SIGTERM);
        WaitExit(each);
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
