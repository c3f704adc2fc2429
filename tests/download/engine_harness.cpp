#include "engine_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "app/download_layout.h"
#include "engine/engine.h"
#include "engine/engine_thread.h"
#include "engine/engine_timing.h"

namespace gw::test {
namespace {

// Short waits, so that retries and the drain poll cost little.
constexpr std::chrono::milliseconds kTestPause{10};

Recorder events;
std::string download_path;
std::atomic<bool> refuse_existing{true};
std::atomic<bool> hold_first_file{false};
std::atomic<void (*)(int)> first_progress_action{nullptr};
std::mutex first_subject_mutex;
std::function<void()> first_subject_action;  // guarded by first_subject_mutex

int OnError(int code, const char* text) {
    std::lock_guard lock(events.mutex);
    events.errors.push_back({code, text ? text : ""});
    return 0;
}

int OnFile(const char* group, const char* subject, const char* name, char* path, int parts,
           uint32_t lines, int worker) {
    FileEvent event{group, subject, name, path, parts, lines, worker};
    if (event.name.empty()) {
        std::lock_guard lock(events.mutex);
        events.ends.push_back(event);
        --events.posts_now;
        events.changed.notify_all();
        return 0;
    }
    const std::string directory = OutputDirectory(download_path, group, true);
    MakeOutputDirectories(directory);
    const std::string file = JoinPath(directory, name);
    if (refuse_existing && std::filesystem::exists(file)) return -1;
    WriteDescriptionFile(DescriptionPath(directory, name), subject);
    if (std::snprintf(path, 512, "%s", file.c_str()) >= 512) return -1;
    event.path = file;
    std::unique_lock lock(events.mutex);
    events.starts.push_back(event);
    events.most_posts_at_once = std::max(events.most_posts_at_once, ++events.posts_now);
    events.changed.notify_all();
    if (hold_first_file.exchange(false)) {
        events.changed.wait_for(lock, kWaitBound, [] { return events.starts.size() > 1; });
    }
    return 0;
}

int OnProgress(uint32_t, uint32_t, int worker) {
    {
        std::lock_guard lock(events.mutex);
        events.progress_workers.insert(worker);
    }
    if (auto action = first_progress_action.exchange(nullptr)) action(worker);
    return 0;
}

int OnEngineStopped() {
    std::lock_guard lock(events.mutex);
    events.stopped = true;
    events.ends_when_stopped = events.ends.size();
    events.changed.notify_all();
    return 0;
}

int AcceptSubject(uint32_t, uint32_t, uint32_t, char*) {
    std::function<void()> action;
    {
        std::lock_guard lock(first_subject_mutex);
        action.swap(first_subject_action);
    }
    if (action) action();
    return 0;
}

const EngineCallbacks kCallbacks = {
    .onError = OnError,
    .onEngineStarted = nullptr,
    .onEngineStopped = OnEngineStopped,
    .onServer = nullptr,
    .reserved5 = nullptr,
    .onDetail = nullptr,
    .onGroup = nullptr,
    .onSubject = AcceptSubject,
    .reserved9 = nullptr,
    .onFile = OnFile,
    .onProgress = OnProgress,
};

}  // namespace

EngineHarness::EngineHarness()
    : working_dir_(temp_.path()), spool_(temp_ / "spool"), server_(temp_ / "spool") {
    std::filesystem::create_directories(temp_ / "spool");
    server_.Start();
    download_path = (temp_ / "DOWNLOAD").string();
    std::filesystem::create_directories(download_path);
    SetEngineTiming({kTestPause, kTestPause, kTestPause});
    DE_SetMaxThreads(6);
    DE_FlushServers();
    DE_AddServer("127.0.0.1", nullptr, nullptr, server_.port());
    refuse_existing = true;
    hold_first_file = false;
    first_progress_action = nullptr;
    OnFirstSubject(nullptr);
    std::lock_guard lock(events.mutex);
    events.errors.clear();
    events.starts.clear();
    events.ends.clear();
    events.progress_workers.clear();
    events.most_posts_at_once = 0;
    events.posts_now = 0;
    events.ends_when_stopped = 0;
    events.stopped = false;
}

EngineHarness::~EngineHarness() {
    DE_FlushServers();
    DE_FlushGroups();
}

std::string EngineHarness::Bytes(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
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
    {
        std::lock_guard lock(events.mutex);
        events.stopped = false;
    }
    ASSERT_EQ(DE_StartEngine(&kCallbacks), 0);
}

void EngineHarness::WaitStopped() {
    std::unique_lock lock(events.mutex);
    const bool stopped = events.changed.wait_for(lock, kRunBound, [] { return events.stopped; });
    lock.unlock();
    ASSERT_TRUE(stopped) << "the engine run did not end";
    JoinEngineThread();
}

std::filesystem::path EngineHarness::GroupDirectory(const std::string& group) const {
    return std::filesystem::path(download_path) / group;
}

std::vector<std::string> EngineHarness::FilesIn(const std::string& group) const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(GroupDirectory(group), ignored)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> EngineHarness::ErrorTexts(int code) const {
    std::lock_guard lock(events.mutex);
    std::vector<std::string> texts;
    for (const ErrorEvent& error : events.errors) {
        if (error.code == code) texts.push_back(error.text);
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
    refuse_existing = refuse;
}

void EngineHarness::HoldFirstFileUntilAnotherStarts() {
    hold_first_file = true;
}

void EngineHarness::OnFirstProgress(void (*action)(int worker)) {
    first_progress_action = action;
}

void EngineHarness::OnFirstSubject(std::function<void()> action) {
    std::lock_guard lock(first_subject_mutex);
    first_subject_action = std::move(action);
}

Recorder& EngineHarness::recorder() {
    return gw::test::events;
}

}  // namespace gw::test
