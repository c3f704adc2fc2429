// An engine's making and ending, its switches and its pauses.
#include "engine/engine_object.h"

#include <algorithm>

#include "engine/env.h"
#include "sockets/tls_context.h"

namespace gw {
namespace {

constexpr const char* kDebugLogPath = "./gleanwire.log";
// A pause looks this often whether its engine is being destroyed.
constexpr std::chrono::milliseconds kPauseSlice{50};

// Turns zero or negative values into 1: SetReadTimeout(0) and SetReadTimeout(-5) both store and
// return 1.
int AtLeastOne(int value) {
    return std::max(value, 1);
}

}  // namespace

// A null env means the system Env. env_ is declared before firewall_, and timing_ before jobs_, so
// each is set before it is handed on.
Engine::Engine(std::unique_ptr<PostDownloader> downloader, const EngineTiming& timing, Env* env)
    : timing_(timing),
      env_(env != nullptr ? *env : Env::System()),
      firewall_(env_),
      tlsContexts_(std::make_unique<wirelib::TlsContextCache>()),
      jobs_(timing_),
      workers_(*this, std::move(downloader)) {}

Engine::~Engine() {
    // This is set first, so no event reaches the front end while the run winds down; JoinRun comes
    // last, once nothing is left to keep the run thread waiting.
    silenced_.store(true);
    StopRun();
    // Ends the downloads in progress and closes the queue, which also ends the run's drain.
    workers_.Stop();
    JoinRun();
}

bool Engine::Pause(std::chrono::milliseconds pause) {
    // Sleeps in slices of at most 50 ms and checks between them: 120 ms is slept as 50, 50 and 20
    // ms, and a zero or negative pause does not sleep.
    while (pause.count() > 0 && !silenced_.load()) {
        const std::chrono::milliseconds slice = std::min(pause, kPauseSlice);
        env_.SleepFor(slice);
        pause -= slice;
    }
    return !silenced_.load();
}

void Engine::SetDebug(int on) {
    std::FILE*& log = state_.debugLog;
    // Any log already open is closed first; a failed fopen leaves the log null.
    if (log) std::fclose(log);
    log = on ? std::fopen(kDebugLogPath, "w+") : nullptr;
}

int Engine::SetSpam(int limit) {
    StoreSwitch(state_.spamLimit, limit);
    return limit;
}

int Engine::SetRecycle(int on) {
    StoreSwitch(state_.recycle, on);
    return on;
}

void Engine::SkipGroup() {
    StoreSwitch(state_.skipGroup, 1);
}

int Engine::SkipServer() {
    const int count = ServerCount();
    // With one server or none there is nothing to skip to, so the switch is left as it was; the
    // count is returned either way.
    if (count > 1) StoreSwitch(state_.skipServer, 1);
    return count;
}

int Engine::SetReadTimeout(int seconds) {
    StoreSwitch(state_.readTimeoutSeconds, AtLeastOne(seconds));
    return AtLeastOne(seconds);
}

int Engine::SetTransferRetries(int count) {
    const int kept = std::max(count, 0);
    StoreSwitch(state_.transferRetries, kept);
    return kept;
}

int Engine::SetMaxPendingPosts(int count) {
    StoreSwitch(state_.maxPendingPosts, AtLeastOne(count));
    return AtLeastOne(count);
}

int Engine::SetWriteBlockSize(int bytes) {
    // A size out of range is stored and returned as the nearer limit.
    const int kept = std::clamp(bytes, kMinWriteBlockBytes, kMaxWriteBlockBytes);
    StoreSwitch(state_.writeBlockBytes, kept);
    return kept;
}

int Engine::SetMaxFileSize(uint32_t bytes) {
    state_.maxFileBytes.store(bytes, std::memory_order_relaxed);
    return 0;
}

}  // namespace gw
