// The header scan's cost per subject line with many posts pending: a line becomes a record and
// joins the pending posts. Lines per second at 10,000 and 100,000 pending posts are printed
// as a ratio to the figure at 0 pending posts, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/header_scan.h"
#include "engine/post_assembly.h"

namespace {

constexpr int64_t kLines = 1000000;
constexpr const char* kGroup = "ALT.BINARIES.TEST";

// Posts of two parts each, so the pending count stays where it was put.
const std::vector<std::string>& StreamLines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> made;
        made.reserve(kLines);
        for (int64_t post = 0; static_cast<int64_t>(made.size()) < kLines; ++post) {
            for (int part = 1; part <= 2; ++part) {
                made.push_back("NEW UPLOAD " + std::to_string(post) + " OF THE DAY (" +
                               std::to_string(part) + "/2) FILE" + std::to_string(post) + ".RAR");
            }
        }
        return made;
    }();
    return lines;
}

// Pending posts that the stream never completes, of many lengths and totals.
void FillPending(gw::PendingPosts& pending, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        std::string subject = "HOLIDAY SET " + std::to_string(i) + " (1/" +
                              std::to_string(3 + i % 40) + ") PICTURE" + std::to_string(i) + ".JPG";
        std::unique_ptr<gw::PostJob> job;
        pending.Add(gw::MakeArticleRecord(subject, kGroup, static_cast<uint32_t>(i)), job);
    }
}

void BM_SubjectLine(benchmark::State& state) {
    const std::vector<std::string>& lines = StreamLines();
    gw::PendingPosts pending;
    FillPending(pending, state.range(0));
    size_t next = 0;
    for (auto _ : state) {
        std::unique_ptr<gw::PostJob> job;
        const std::string& line = lines[next];
        pending.Add(gw::MakeArticleRecord(line, kGroup, static_cast<uint32_t>(next)), job);
        benchmark::DoNotOptimize(job);
        next = (next + 1) % lines.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pending"] = static_cast<double>(pending.size());
}
BENCHMARK(BM_SubjectLine)->Arg(0)->Arg(10000)->Arg(100000)->Iterations(kLines);

// The console report, then each pending count's lines per second against 0 pending posts.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) rates_[run.run_name.args] = rate->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto baseline = rates_.find("0");
        if (baseline == rates_.end() || baseline->second <= 0) return;
        for (const auto& [args, rate] : rates_) {
            std::printf("lines/s with %s pending posts: %.3g, ratio to 0 pending: %.2f\n",
                        args.c_str(), rate, rate / baseline->second);
        }
    }

  private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
