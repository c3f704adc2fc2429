// The process engine: the one engine that the DE_ functions and NNTP_ConnectInstall act on. The
// program makes its engine at its start and installs it for its lifetime; a test installs one
// of its own. Installations nest: the one made last is in force until it ends.
//
// Without an installed engine the DE_ functions change nothing and fail where they can (-1).
#pragma once

#include "engine/engine_object.h"

namespace gw {

// The engine in force, or null.
Engine* ProcessEngine();

class ScopedProcessEngine {
  public:
    explicit ScopedProcessEngine(Engine& engine);
    ~ScopedProcessEngine();
    ScopedProcessEngine(const ScopedProcessEngine&) = delete;
    ScopedProcessEngine& operator=(const ScopedProcessEngine&) = delete;

  private:
    Engine* previous_;
};

// The server list of the process engine, for the front end's server dialogs. Both changes
// return -1 while a run or a download is in progress.
int ServerCount();
int RemoveServer(const char* host);  // first exact match; -1 when none
int SwapServers(int a, int b);       // exchanges two entries; -1 for an index outside the list
// Waits until the process engine's last run has ended. For the front end's shutdown and for
// tests; not from an event function.
void JoinEngineThread();

}  // namespace gw
