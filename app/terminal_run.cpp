/*
 * The signal handlers only set an atomic flag, which the driving loop reads through StopSignalled.
 * PrepareRun starts the Application and refuses a run that has no news server, no required
 * newsgroup or no worker thread. DriveUntilFinished sleeps on the board's wake for up to 100 ms a
 * pass, ticks, and runs the rate tick on a 500 ms schedule.
 */
#include "app/terminal_run.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "app/front_ends.h"
#include "engine/engine.h"

namespace gw {
namespace {

using Clock = std::chrono::steady_clock;
// The progress line is redrawn this often; the end of the run wakes the loop at once.
constexpr std::chrono::milliseconds kTick{100};
constexpr std::chrono::milliseconds kRateInterval{500};

std::atomic<bool> stopSignalled{false};

// Only stores the flag, keeping the handler to work a signal handler may do.
void NoteStop(int) {
    stopSignalled.store(true);
}

}  // namespace

void CatchStopSignals() {
    std::signal(SIGINT, NoteStop);
    std::signal(SIGTERM, NoteStop);
}

bool StopSignalled() {
    return stopSignalled.load();
}

int PrepareRun(Application& app, GroupNeed groups, ControlDefault control) {
    app.StartUp(groups, control);
    // One Tick after StartUp makes loadResult readable; a negative value is reported as a missing
    // server, or a missing newsgroup when groups are required.
    app.Tick();
    if (app.loadResult() < 0) {
        std::fprintf(stderr, groups == GroupNeed::kOptional
                                 ? "gleanwire: no news server is configured\n"
                                 : "gleanwire: no news server or no newsgroup is configured\n");
        return kExitNotStarted;
    }
    // No worker would ever take a post: the run would wait for ever.
    if (app.settings().threads == 0) {
        std::fprintf(stderr,
                     "gleanwire: THREADS is 0, so no download worker may run; set it from 1 to %d "
                     "(gwreg, or the arrows beside Files in the window)\n",
                     kWorkerCount);
        return kExitNotStarted;
    }
    return kExitDone;
}

void DriveUntilFinished(Application& app, const std::function<void()>& afterTick,
                        const std::function<void()>& afterRateTick) {
    Clock::time_point nextRate = Clock::now();
    while (!app.Finished()) {
        // Returns early on a wake, so the end of a run or a posted command is handled without
        // waiting out the tick.
        app.board().WaitForWake(kTick);
        app.Tick();
        if (Clock::now() >= nextRate) {
            app.RateTick();
            if (afterRateTick) afterRateTick();
            // Advancing from the previous due time, not from now, keeps the rate tick on a 500 ms
            // grid; after a stall, successive passes each catch up one step.
            nextRate += kRateInterval;
        }
        afterTick();
    }
}

}  // namespace gw
