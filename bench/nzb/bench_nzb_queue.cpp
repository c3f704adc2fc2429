// NZB queue benchmark: a generated NZB of a million segments (20,000 files of 50 articles of
// about 700 KB, some 700 GB of posts) queued, as the program queues one, and the queue opened
// again as at the next start. Prints the seconds each took, the memory the queued job holds
// per segment (resident set growth over the segment count) and the process's peak RSS.
//
//   bench_nzb_queue [--files N] [--segments S]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "nzb/nzb_queue.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Resident set size now, in bytes.
double ResidentBytes() {
    long pages = 0;
    long resident = 0;
    // statm's first field is the program size in pages and the second is the resident pages; only
    // the second is kept. A file that cannot be read leaves both at 0.
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void WriteNzb(const fs::path& path, int files, int segments) {
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n"
           "<head><meta type=\"title\">Bench</meta></head>\n";
    for (int file = 0; file < files; ++file) {
        out << "<file poster=\"poster@example.invalid\" date=\"1700000000\" subject=\"[" << file
            << "/" << files << "] - &quot;bench.part" << file << ".rar&quot; yEnc (1/" << segments
            << ")\">\n<groups><group>alt.binaries.bench</group></groups>\n<segments>\n";
        for (int segment = 1; segment <= segments; ++segment) {
            out << "<segment bytes=\"716800\" number=\"" << segment << "\">" << std::hex
                << (file * 7919 + segment) * 2654435761u << std::dec << "$" << file << "x"
                << segment << "@news.example.invalid</segment>\n";
        }
        out << "</segments>\n</file>\n";
    }
    out << "</nzb>\n";
}

}  // namespace

int main(int argc, char** argv) {
    int files = 20000;
    int segments = 50;
    // Flags are read in pairs, so a last flag with no value is ignored. A value atoi reads as 0,
    // such as a non-number, gives the usage message.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (value <= 0 || (flag != "--files" && flag != "--segments")) {
            std::fprintf(stderr, "usage: bench_nzb_queue [--files N] [--segments S]\n");
            return 2;
        }
        (flag == "--files" ? files : segments) = value;
    }
    // mkdtemp rewrites the XXXXXX in place, so `pattern` then holds the new directory's name.
    char pattern[] = "/tmp/gw-bench-nzb-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    const fs::path root = pattern;
    const fs::path nzb = root / "big.nzb";
    WriteNzb(nzb, files, segments);
    // With the defaults, 20,000 × 50 gives 1,000,000 segments, the divisor of the per-segment
    // figure.
    const double count = static_cast<double>(files) * segments;
    std::printf("%d files of %d segments: %.0f segments, NZB of %.1f MB\n", files, segments, count,
                static_cast<double>(fs::file_size(nzb)) / 1e6);

    const std::string database = (root / "nzbqueue.db").string();
    double queued_bytes = 0;
    {
        auto queue = gw::NzbQueue::Open(database);
        if (!queue) return 1;
        // Only Add falls between the two readings. For example, 60 MB of growth over 1,000,000
        // segments prints 60 bytes per segment.
        const double before = ResidentBytes();
        const auto start = Clock::now();
        auto added = queue.value()->Add(nzb.string(), (root / "DOWNLOAD").string());
        const double seconds = SecondsSince(start);
        if (!added) {
            std::fprintf(stderr, "%s\n", added.error().text.c_str());
            return 1;
        }
        queued_bytes = ResidentBytes() - before;
        std::printf("queued in %.2f s; the queued job holds %.0f bytes per segment\n", seconds,
                    queued_bytes / count);
    }
    const auto start = Clock::now();
    auto reopened = gw::NzbQueue::Open(database);
    // The reopened queue must list exactly the one job added above.
    if (!reopened || reopened.value()->Jobs().size() != 1) return 1;
    std::printf("opened again (next start) in %.2f s\n", SecondsSince(start));
    const auto status = Clock::now();
    constexpr int kStatusReads = 20;
    // Jobs is called 20 times and the average per call is printed in milliseconds.
    for (int read = 0; read < kStatusReads; ++read) reopened.value()->Jobs();
    std::printf("job status read in %.2f ms\n", SecondsSince(status) * 1000 / kStatusReads);
    std::printf("peak RSS %.1f MB\n", PeakMegabytes());
    // The queue object is destroyed before the directory holding its database is removed.
    reopened.value().reset();
    fs::remove_all(root);
    return 0;
}
