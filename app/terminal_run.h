// What the two runs without a window share (gleanwire --headless, gleanwire --serve): the
// signals that end them, the checks before the first run, and the loop that drives the
// Application on the calling thread until its way out is complete.
#pragma once

#include <functional>

#include "app/application.h"

namespace gw {

// SIGINT and SIGTERM only note that the run is to end; the loop takes the way out.
void CatchStopSignals();
bool StopSignalled();

// Starts the application up and checks what a run needs; kExitDone when it may go on, else the
// exit code, said on standard error.
int PrepareRun(Application& app, GroupNeed groups, ControlDefault control = ControlDefault::kOff);

// Drives the application until Finished(): its short tick, and every 500 ms its rate tick
// followed by `afterRateTick`; `afterTick` runs after each tick and may take the way out.
void DriveUntilFinished(Application& app, const std::function<void()>& afterTick,
                        const std::function<void()>& afterRateTick = {});

}  // namespace gw
