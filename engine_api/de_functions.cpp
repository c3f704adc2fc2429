// The DE_ functions and NNTP_ConnectInstall: the program's exported engine interface, each a
// call on the process engine.
#include <cstdarg>

#include "engine_api/process_engine.h"

namespace {

// `call` on the process engine, or `absent` when none is installed.
template <typename Result, typename Call>
Result OnProcessEngine(Result absent, Call call) {
    // Each DE_ function passes a lambda that captures its arguments by reference; this holds
    // because the lambda runs before this call returns.
    gw::Engine* engine = gw::ProcessEngine();
    return engine != nullptr ? call(*engine) : absent;
}

template <typename Call>
void OnProcessEngine(Call call) {
    // The form for calls with no result; with no engine installed, nothing happens.
    if (gw::Engine* engine = gw::ProcessEngine()) call(*engine);
}

}  // namespace

using gw::Engine;

int DE_StartEngine(const EngineCallbacks* callbacks) {
    return OnProcessEngine(-1, [&](Engine& e) { return e.StartRun(callbacks); });
}

void DE_StopEngine() {
    OnProcessEngine([](Engine& e) { e.StopRun(); });
}

void DE_SetDebug(int on) {
    OnProcessEngine([&](Engine& e) { e.SetDebug(on); });
}

int DE_SetSpam(int limit) {
    // Without an engine, DE_SetSpam hands back the limit it was given, as DE_SetRecycle does with
    // on, rather than -1.
    return OnProcessEngine(limit, [&](Engine& e) { return e.SetSpam(limit); });
}

int DE_SetRecycle(int on) {
    return OnProcessEngine(on, [&](Engine& e) { return e.SetRecycle(on); });
}

void DE_SkipGroup() {
    OnProcessEngine([](Engine& e) { e.SkipGroup(); });
}

int DE_SkipServer() {
    return OnProcessEngine(0, [](Engine& e) { return e.SkipServer(); });
}

int DE_SetReadTimeout(int seconds) {
    return OnProcessEngine(-1, [&](Engine& e) { return e.SetReadTimeout(seconds); });
}

int DE_SetMaxPendingPosts(int count) {
    return OnProcessEngine(-1, [&](Engine& e) { return e.SetMaxPendingPosts(count); });
}

int DE_SetWriteBlockSize(int bytes) {
    return OnProcessEngine(-1, [&](Engine& e) { return e.SetWriteBlockSize(bytes); });
}

int DE_SetMaxFileSize(uint32_t bytes) {
    return OnProcessEngine(-1, [&](Engine& e) { return e.SetMaxFileSize(bytes); });
}

int DE_SetTransferRetries(int count) {
    return OnProcessEngine(-1, [&](Engine& e) { return e.SetTransferRetries(count); });
}

int DE_AddGroup(const char* name) {
    return OnProcessEngine(-1, [&](Engine& e) { return e.AddGroup(name); });
}

int DE_DelGroup(const char* name) {
    return OnProcessEngine(-1, [&](Engine& e) { return e.DelGroup(name); });
}

int DE_FlushGroups() {
    return OnProcessEngine(-1, [](Engine& e) { return e.FlushGroups(); });
}

int DE_AddServer(const char* host, const char* user, const char* password, int port) {
    return OnProcessEngine(-1, [&](Engine& e) { return e.AddServer(host, user, password, port); });
}

int DE_GetServer(int index, ServerEntry** entry) {
    return OnProcessEngine(-1, [&](Engine& e) { return e.GetServer(index, entry); });
}

int DE_FlushServers() {
    return OnProcessEngine(-1, [](Engine& e) { return e.FlushServers(); });
}

int DE_AddHeaders(const char* name) {
    return OnProcessEngine(-1, [&](Engine& e) { return e.AddHeaders(name); });
}

int DE_FlushHeaders() {
    return OnProcessEngine(-1, [](Engine& e) { return e.FlushHeaders(); });
}

int DE_SetMaxThreads(int count) {
    // The count goes unchanged to SetAllowed, which returns it as the result.
    return OnProcessEngine(-1, [&](Engine& e) { return e.workers().SetAllowed(count); });
}

int DE_GetMaxThreads() {
    // Counts and totals answer 0 without an engine, not -1.
    return OnProcessEngine(0, [](Engine& e) { return e.workers().Allowed(); });
}

int DE_GetThreads() {
    return OnProcessEngine(0, [](Engine& e) { return e.jobs().Active(); });
}

uint32_t DE_BytesReceived() {
    // The sum of the six workers' byte counters, which wraps as they do.
    return OnProcessEngine(0u, [](Engine& e) { return e.workers().BytesReceived(); });
}

uint32_t DE_BackupArticles() {
    return OnProcessEngine(
        0u, [](Engine& e) { return e.state().backupArticles.load(std::memory_order_relaxed); });
}

int DE_DownloadPause() {
    // Pause and Resume report the hold count before the change, so that a first pause (0) can be
    // told apart from a nested one.
    return OnProcessEngine(0, [](Engine& e) { return e.workers().Pause(); });
}

int DE_DownloadResume() {
    return OnProcessEngine(0, [](Engine& e) { return e.workers().Resume(); });
}

int DE_TerminateDownload(int worker) {
    // Returns 0 whether or not an engine exists and whether or not the index is in range;
    // Terminate ignores indices outside 0 to 5.
    OnProcessEngine([&](Engine& e) { e.workers().Terminate(worker); });
    return 0;
}

int DE_SetSpeedLimit(uint32_t bytesPerSecond) {
    // The limit applies to all workers together; 0 lifts it.
    OnProcessEngine([&](Engine& e) { e.workers().speedLimit().Set(bytesPerSecond); });
    return 0;
}

uint32_t DE_GetSpeedLimit() {
    // DE_SetSpeedLimit passes only uint32_t values, so the narrowing cast gives back what was set.
    return OnProcessEngine(
        0u, [](Engine& e) { return static_cast<uint32_t>(e.workers().speedLimit().Get()); });
}

int DE_DownloadGroups(const char* /*host*/, int (*lineFn)(const char* line)) {
    // The host argument is not passed on.
    return OnProcessEngine(-1, [&](Engine& e) { return e.DownloadGroups(lineFn); });
}

int DE_SendCommand(BufferSocket* connection, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The va_list is consumed inside the call, while va_start and va_end bracket it; va_end runs
    // even when no engine is installed.
    const int result =
        OnProcessEngine(-1, [&](Engine& e) { return e.SendCommand(connection, format, args); });
    va_end(args);
    return result;
}

int NNTP_ConnectInstall(const char* host, const char* user, const char* password) {
    // Stores the firewall settings on the engine; returns 0 even when no engine is installed and
    // nothing is stored.
    OnProcessEngine([&](Engine& e) { e.firewall().Set(host, user, password); });
    return 0;
}
