// The "GROUPS" dialog fetching, loading and filtering a server's group list of 100,000 names
// (the test news server's generated groups), offscreen. A 10 ms timer on the GUI thread
// measures the longest gap between its ticks: while the dialog sits idle (the baseline), while
// the list comes in and is shown sorted, and while the filter changes. Prints each figure and
// its ratio to the baseline; a window that froze would show gaps of seconds.
//
//   build/bench/gui/bench_group_list [--groups N]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/dialog_tables.h"
#include "app/groups.h"
#include "app/groups_dialog.h"
#include "download/article_downloader.h"
#include "engine/engine.h"
#include "engine_api/process_engine.h"
#include "gui/table_dialog.h"
#include "temp_dir.h"
#include "tools/newsserver/fault_plan.h"
#include "tools/newsserver/news_server.h"

namespace gw {
namespace {

constexpr int kMeterMilliseconds = 10;
constexpr int kIdleMilliseconds = 2000;
constexpr qint64 kBoundMilliseconds = 120000;
constexpr int kDefaultGroups = 100000;

// The longest gap between two ticks of a short timer since the last Reset.
class StallMeter {
  public:
    StallMeter() {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        timer_.start(kMeterMilliseconds);
        clock_.start();
    }
    void Reset() {
        longest_ = 0;
        clock_.restart();
    }
    qint64 longest() const { return longest_; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Runs the GUI loop until the condition holds; its time in milliseconds, -1 past the bound.
qint64 RunUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > kBoundMilliseconds) return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, kMeterMilliseconds);
    }
    return clock.elapsed();
}

void Report(const char* phase, qint64 milliseconds, qint64 stall, qint64 baseline) {
    std::printf("%-34s %7lld ms   longest stall %5lld ms   ratio to idle %6.2f\n", phase,
                static_cast<long long>(milliseconds), static_cast<long long>(stall),
                baseline > 0 ? static_cast<double>(stall) / static_cast<double>(baseline) : 0.0);
}

int Run(int groupCount) {
    test::TempDir dir;
    test::ScopedWorkingDir cwd(dir.path());
    const std::string registry = (dir.path() / "registry.db").string();
    ::setenv("GLEANWIRE_REGISTRY", registry.c_str(), 1);
    std::filesystem::create_directories(dir.path() / "spool");
    testnews::NewsServer server(dir.path() / "spool");
    server.GenerateGroups(static_cast<size_t>(groupCount));
    server.Start();
    DE_AddServer("127.0.0.1", "", "", server.port());
    test::WriteFile("GROUPS.LST", "alt.idle\n");

    SubscribedGroups groups;
    GroupsDialog logic(groups);
    TableDialog dialog(*FindDialog("GROUPS"), logic, nullptr);
    StallMeter meter;
    int status = 0;
    QTimer::singleShot(0, [&] {
        namespace ids = groups_ids;
        RunUntil([&] { return dialog.ListCount(ids::kAvailable) == 1; });
        meter.Reset();
        const qint64 idle = RunUntil([&, clock = QElapsedTimer()]() mutable {
            if (!clock.isValid()) clock.start();
            return clock.elapsed() >= kIdleMilliseconds;
        });
        const qint64 baseline = meter.longest();
        Report("idle (baseline)", idle, baseline, baseline);

        meter.Reset();
        dialog.controls().Press(ids::kUpdate);
        const qint64 load = RunUntil([&] {
            return dialog.ListCount(ids::kAvailable) == groupCount &&
                   dialog.ListText(ids::kAvailable, 0) == testnews::GeneratedGroupName(0) &&
                   !std::filesystem::exists("GROUPS.LST.part");
        });
        Report("download, load and show sorted", load, meter.longest(), baseline);

        meter.Reset();
        dialog.SetText(ids::kFilter, "group04242");
        const qint64 narrow = RunUntil([&] { return dialog.ListCount(ids::kAvailable) == 10; });
        Report("filter to 10 names", narrow, meter.longest(), baseline);

        meter.Reset();
        dialog.SetText(ids::kFilter, "*");
        const qint64 wide =
            RunUntil([&] { return dialog.ListCount(ids::kAvailable) == groupCount; });
        Report("filter back to every name", wide, meter.longest(), baseline);
        if (load < 0 || narrow < 0 || wide < 0) status = 1;
        dialog.controls().Press(ids::kDone);
    });
    dialog.Run();
    return status;
}

}  // namespace
}  // namespace gw

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    int groups = gw::kDefaultGroups;
    if (argc == 3 && std::string(argv[1]) == "--groups") groups = std::atoi(argv[2]);
    if (groups <= 0) {
        std::fputs("usage: bench_group_list [--groups N]\n", stderr);
        return 2;
    }
    gw::Engine engine(std::make_unique<gw::ArticleDownloader>());
    gw::ScopedProcessEngine installed(engine);
    return gw::Run(groups);
}
