/*
 * Runs the download engine in-process for tests. The constructor starts a test news server over a
 * spool in a temporary directory and creates an engine pointed at it. Tests post articles to the
 * spool, call Run or Start/WaitStopped, then inspect the event log, the download tree and the
 * server's recorded connections. The file hook lays files out as the front end does, and the flags
 * on front_end_ let a test refuse existing names or hold the first file.
 */
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "download/download_layout.h"
#include "download/output_files.h"
#include "engine/engine.h"

namespace gw::test {
namespace {

// Lays the file out by group under downloadPath as the front end does, with its description
// file, and writes its path; -1 where the front end would refuse it.
int LayOutFile(const std::string& downloadPath, bool refuseExisting, const char* group,
               const char* subject, const char* name, char* path) {
    // Each group gets its own directory, made before the existence check and the description file
    // that need it.
    const std::string directory = OutputDirectory(downloadPath, group, true);
    MakeOutputDirectories(directory);
    const std::string file = JoinPath(directory, name);
    if (refuseExisting && std::filesystem::exists(file)) return -1;
    WriteDescriptionFile(DescriptionPath(directory, name), subject);
    // snprintf returns the full length it wanted to write, so a path needing kOutputPathSize bytes
    // or more was cut short and is refused with -1 rather than handed back truncated.
    return std::snprintf(path, kOutputPathSize, "%s", file.c_str()) < int{kOutputPathSize} ? 0 : -1;
}

bool AnyFileStarted(const std::vector<EngineEvent>& events) {
    return !Summarize(events).starts.empty();
}

}  // namespace

EngineHarness::EngineHarness(Env* env)
    : working_dir_(temp_.path()),
      spool_(temp_ / "spool"),
      server_(temp_ / "spool"),
      download_path_((temp_ / "DOWNLOAD").string()),
      env_(env) {
    // The spool directory must exist before the server that serves it is started, and the engine
    // needs the server's port.
    std::filesystem::create_directories(temp_ / "spool");
    server_.Start();
    std::filesystem::create_directories(download_path_);
    ReplaceEngine();
    // Clears any events left from making the engine, so that tests see only their own runs.
    events().Reset();
    InstallFileHook();
}

EngineHarness::~EngineHarness() {
    engine_.reset();
    // The hooks may refer to the test that set them.
    events().Reset();
}

void EngineHarness::ReplaceEngine() {
    // The old engine is destroyed before its replacement is built, so the two never exist at once;
    // the new one is then given the test server's address and port.
    engine_.reset();
    engine_ = std::make_unique<TestEngine>(env_);
    DE_AddServer("127.0.0.1", nullptr, nullptr, server_.port());
}

std::string EngineHarness::Bytes(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    // Same seed, same bytes, so tests can compare a download with a second call. For seed 0, state
    // starts at 1, the first step makes 1103527590, and shifting right by 23 gives 131 for the
    // first byte.
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 23);
    }
    return bytes;
}

std::vector<uint64_t> EngineHarness::PostUuencoded(const std::string& group,
                                                   const std::string& name,
                                                   const std::string& bytes, int parts) {
    postenc::PostOptions options;
    options.group = group;
    return postenc::AddToSpool(spool_, group,
                               postenc::UuencodedPost({name, bytes}, parts, options));
}

uint64_t EngineHarness::PostMime(const std::string& group,
                                 const std::vector<postenc::Attachment>& files) {
    postenc::PostOptions options;
    options.group = group;
    const postenc::Article article = postenc::MimePost(files, options);
    return spool_.AddArticle(group, article.headers, article.body);
}

void EngineHarness::Start(const std::vector<std::string>& groups) {
    DE_FlushGroups();
    for (const std::string& group : groups) DE_AddGroup(group.c_str());
    // The log is told a run is expected before the engine can report anything.
    events().ExpectRun();
    const EngineCallbacks callbacks = EngineEventLog::Table();
    ASSERT_EQ(DE_StartEngine(&callbacks), 0);
}

void EngineHarness::WaitStopped() {
    // The engine thread is joined only after the stop event, so the next Start or ReplaceEngine
    // never overlaps this run.
    ASSERT_TRUE(events().WaitForStop()) << "the engine run did not end";
    JoinEngineThread();
}

std::filesystem::path EngineHarness::GroupDirectory(const std::string& group) const {
    return std::filesystem::path(download_path_) / group;
}

std::vector<std::string> EngineHarness::FilesIn(const std::string& group) const {
    std::vector<std::string> names;
    std::error_code ignored;
    // A group directory that was never made gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(GroupDirectory(group), ignored)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> EngineHarness::ErrorTexts(int code) const {
    std::vector<std::string> texts;
    for (const ErrorEvent& error : events().Summary().errors) {
        // Errors sent without text are kept, as empty strings, so counts stay exact.
        if (error.code == code) texts.push_back(error.text.value_or(""));
    }
    return texts;
}

std::vector<testnews::NewsServer::Connection> EngineHarness::WorkerConnections() const {
    std::vector<testnews::NewsServer::Connection> found;
    for (const auto& connection : server_.Connections()) {
        const bool fetched =
            std::any_of(connection.commands.begin(), connection.commands.end(),
                        [](const std::string& command) { return command.starts_with("ARTICLE"); });
        if (fetched) found.push_back(connection);
    }
    return found;
}

void EngineHarness::set_refuse_existing(bool refuse) {
    front_end_->refuse_existing = refuse;
}

void EngineHarness::HoldFirstFileUntilAnotherStarts() {
    front_end_->hold_first_file = true;
}

void EngineHarness::OnFirstProgress(std::function<void(int worker)> action) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    events().SetProgressHook([done, action = std::move(action)](int worker) {
        // exchange makes the action run once even if several workers report progress at the same
        // moment.
        if (!done->exchange(true)) action(worker);
    });
}

void EngineHarness::OnFirstSubject(std::function<void()> action) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    events().SetSubjectHook([done, action = std::move(action)](uint64_t, char*) {
        if (!done->exchange(true)) action();
        return 0;
    });
}

bool EngineHarness::WaitForFileStart() const {
    return events().WaitUntil(AnyFileStarted, kWaitBound);
}

void EngineHarness::InstallFileHook() {
    // The hook captures copies of the path and the front-end pointer, not the harness itself.
    events().SetFileHook([downloadPath = download_path_, frontEnd = front_end_](
                             const char* group, const char* subject, const char* name, char* path) {
        const int result =
            LayOutFile(downloadPath, frontEnd->refuse_existing, group, subject, name, path);
        // This file counts as started only once the hook has answered, so any start is another.
        if (result >= 0 && frontEnd->hold_first_file.exchange(false)) {
            EngineEventLog::Get().WaitUntil(AnyFileStarted, kWaitBound);
        }
        return result;
    });
}

}  // namespace gw::test
