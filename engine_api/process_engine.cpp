#include "engine_api/process_engine.h"

#include <atomic>

namespace gw {
namespace {

// Read by every thread that calls a DE_ function; set by the thread that makes the engines.
std::atomic<Engine*> installed{nullptr};

}  // namespace

Engine* ProcessEngine() {
    return installed.load();
}

ScopedProcessEngine::ScopedProcessEngine(Engine& engine) : previous_(installed.exchange(&engine)) {}

ScopedProcessEngine::~ScopedProcessEngine() {
    installed.store(previous_);
}

int ServerCount() {
    Engine* engine = ProcessEngine();
    return engine ? engine->ServerCount() : 0;
}

int RemoveServer(const char* host) {
    Engine* engine = ProcessEngine();
    return engine ? engine->RemoveServer(host) : -1;
}

int SwapServers(int a, int b) {
    Engine* engine = ProcessEngine();
    return engine ? engine->SwapServers(a, b) : -1;
}

void JoinEngineThread() {
    if (Engine* engine = ProcessEngine()) engine->JoinRun();
}

}  // namespace gw
