// Engine runs: DE_StartEngine's checks and the engine thread that walks every server and
// group once per pass, then waits for the queued downloads.
#pragma once

#include "engine/engine.h"

namespace gw {

// Working memory of one run; the header scan reads its lines into it.
inline constexpr size_t kRunMemorySize = 10240;

// DE_StartEngine: 0 when the engine thread was started, else -1. `startWorkers` starts the
// download workers (it does its work once per process); it is called once the run's checks have
// passed and the event table has been copied, before the engine thread starts.
int StartEngineRun(const EngineCallbacks* callbacks, int (*startWorkers)());

// Waits until the engine thread of the last run has ended (it ends right after
// onEngineStopped). For the front end's shutdown and for tests; not from an event function.
void JoinEngineThread();

}  // namespace gw
