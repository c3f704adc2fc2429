// Engine runs: DE_StartEngine's checks and the engine thread that walks every server and
// group once per pass, then waits for the queued downloads.
#pragma once

#include "engine/engine.h"

namespace gw {

// Working memory of one run; the header scan reads its lines into it.
inline constexpr size_t kRunMemorySize = 10240;

// DE_StartEngine: 0 when the engine thread was started, else -1.
int StartEngineRun(const EngineCallbacks* callbacks);

// Waits until the engine thread of the last run has ended (it ends right after
// onEngineStopped). For the front end's shutdown and for tests; not from an event function.
void JoinEngineThread();

}  // namespace gw
