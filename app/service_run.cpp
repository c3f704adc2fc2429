// gleanwire --serve: runs until SIGTERM or SIGINT, which take the way out of Close. It downloads
// the NZB jobs that come from the watched directory and the control server, scans the subscribed
// groups (if any) at start and again ScanMinutes after each run has ended, and writes its log to
// standard output, a line at a time with the time in front, for the service manager's journal.
#include <chrono>
#include <cstdio>
#include <optional>

#include "app/front_ends.h"
#include "app/headless_view.h"
#include "app/terminal_run.h"
#include "engine/engine.h"

namespace gw {
namespace {

using Clock = std::chrono::steady_clock;

// When the next scanning run starts: ScanMinutes after the last run ended, while groups are
// subscribed; never with ScanMinutes 0. A run that is going on (a scan, or NZB jobs) is left
// alone.
class ScanSchedule {
  public:
    ScanSchedule(Application& app, std::uint32_t minutes) : app_(app), minutes_(minutes) {}

    void Step() {
        if (!app_.hasGroups()) return;
        if (app_.running()) {
            wasRunning_ = true;
            return;
        }
        const Clock::time_point now = Clock::now();
        if (wasRunning_ && minutes_ > 0) next_ = now + std::chrono::minutes(minutes_);
        wasRunning_ = false;
        if (next_ && now >= *next_) {
            next_.reset();
            app_.Command(command::kStart);
        }
    }

  private:
    Application& app_;
    const std::uint32_t minutes_;
    bool wasRunning_ = false;
    std::optional<Clock::time_point> next_;
};

}  // namespace

int RunService() {
    if (!SettingsReadable()) return kExitNoSettings;
    CatchStopSignals();
    // The journal takes each line as it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    HeadlessView terminal(stdout, stderr, false, true);
    Application app(terminal, OpenCredentialStore());
    if (const int code = PrepareRun(app, GroupNeed::kOptional, ControlDefault::kOn);
        code != kExitDone) {
        return code;
    }
    ScanSchedule scans(app, app.controlSettings().scanMinutes);
    // Refused without groups and without NZB jobs: the run then starts when a job comes.
    app.Command(command::kStart);
    DriveUntilFinished(app, [&] {
        if (!StopSignalled()) return scans.Step();
        app.StopPostProcessing();
        app.Command(command::kClose);
        // An NZB file's download has no worker row for the way out to end: every worker is
        // told, at each tick, so that the service stops within its bound. What they leave is
        // fetched at the next start.
        for (int slot = 0; slot < kWorkerCount; ++slot) DE_TerminateDownload(slot);
    });
    terminal.Finish(std::nullopt);
    return kExitDone;
}

}  // namespace gw
