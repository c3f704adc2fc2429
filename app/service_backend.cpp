/*
 * Serves the control server's reads and steering requests from the running Application. On each
 * rate tick, Publish stores byte counts, the window's pause state and each job's seconds left
 * under mutex_. The reader methods take those values under the same lock and take jobs from the
 * NZB queue. ViewOf turns each job into a JobView, deriving its category from the parent of its
 * storage directory. Steering goes to the queue or to DE_ engine calls. Work the GUI thread must
 * do is posted as a command and never waited for.
 */
#include "app/service_backend.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>

#include "app/application.h"
#include "app/command_ids.h"
#include "app/nzb_watch.h"
#include "app/published_view.h"
#include "engine/engine.h"

namespace gw {
namespace {

namespace fs = std::filesystem;
using control::JobStage;

// If the path cannot be made absolute, the given path is normalized as it stands instead of
// failing.
std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

// Without a trailing '/', so that a parent path compares equal.
std::string DirectoryPath(const std::string& path) {
    // lexically_normal keeps a trailing separator ("/a/b/" stays "/a/b/"), so it is stripped here.
    // The size check keeps the root "/" intact.
    std::string absolute = AbsolutePath(path);
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    return absolute;
}

// Each category directory sits directly under the download path. For example, "/data/dl" and "tv"
// give "/data/dl/tv", which ViewOf compares with a job's parent directory.
std::vector<control::Category> CategoriesUnder(const std::string& downloadPath,
                                               const std::vector<std::string>& names) {
    std::vector<control::Category> categories;
    for (const std::string& name : names) {
        categories.push_back({name, downloadPath + "/" + name});
    }
    return categories;
}

JobStage DownloadStage(NzbJobState state) {
    switch (state) {
        case NzbJobState::kQueued:
            return JobStage::kQueued;
        case NzbJobState::kDownloading:
            return JobStage::kDownloading;
        case NzbJobState::kPaused:
            return JobStage::kPaused;
        case NzbJobState::kCompleted:
            return JobStage::kDone;
        case NzbJobState::kDamaged:
        case NzbJobState::kFailed:
            return JobStage::kFailed;
    }
    // Reached only for a value outside the listed enumerators.
    return JobStage::kQueued;
}

JobStage StageOf(const NzbJobStatus& job) {
    // A set stage overrides the download state; only kNone falls back to what the download itself
    // reached.
    switch (job.stage) {
        case SetStage::kNone:
            return DownloadStage(job.state);
        case SetStage::kWaiting:
        case SetStage::kVerifying:
            return JobStage::kVerifying;
        case SetStage::kFetchingBlocks:
        case SetStage::kRepairing:
            return JobStage::kRepairing;
        case SetStage::kUnpacking:
            return JobStage::kUnpacking;
        case SetStage::kDone:
            return JobStage::kDone;
        case SetStage::kFailed:
            return JobStage::kFailed;
    }
    return JobStage::kQueued;
}

// Why a job failed: its set's check, or its download.
std::string FailureOf(const NzbJobStatus& job) {
    if (job.stage == SetStage::kFailed) return job.stageText;
    if (job.state == NzbJobState::kDamaged) {
        return "damaged: " + std::to_string(job.missingArticles) + " articles missing";
    }
    if (job.state == NzbJobState::kFailed) return "no file of it could be downloaded";
    // Empty when neither the set nor the download failed.
    return {};
}

}  // namespace

ServiceBackend::ServiceBackend(Application& app, PublishedView& view,
                               const ControlSettings& settings)
    : app_(app),
      view_(view),
      downloadPath_(DirectoryPath(app.settings().downloadPath)),
      nzbDirectory_(app.settings().nzbDirectory),
      categories_(CategoriesUnder(downloadPath_, settings.categories)),
      queueProblem_(app.nzbQueueProblem()) {}

ServiceBackend::~ServiceBackend() {
    // Leaves the engine's hold count as it was before the backend existed.
    ReleaseHold();
}

void ServiceBackend::Publish() {
    std::map<std::int64_t, std::int64_t> secondsLeft;
    if (NzbQueue* queue = app_.nzbQueue()) {
        for (const NzbJobRow& row : rates_.Rows(queue->Jobs(), NzbJobRates::Clock::now())) {
            if (row.timeLeft) secondsLeft[row.status.id] = row.timeLeft->count();
        }
    }
    // The engine is read outside the lock, so mutex_ is held only for the stores.
    const std::uint32_t bytes = DE_BytesReceived();
    MutexLock lock(mutex_);
    // The engine's count wraps at 32 bits; the sum of its steps does not.
    bytesReceived_ += bytes - lastBytes_;
    lastBytes_ = bytes;
    windowPaused_ = app_.paused();
    secondsLeft_ = std::move(secondsLeft);
}

void ServiceBackend::ReleaseHold() {
    PauseAll(false);
}

control::StatusView ServiceBackend::Status() {
    control::StatusView status;
    bool windowPaused = false;
    {
        MutexLock lock(mutex_);
        status.bytesReceived = bytesReceived_;
        windowPaused = windowPaused_;
    }
    bool holding = false;
    {
        MutexLock lock(holdMutex_);
        holding = holding_;
    }
    // Our own hold always reads as paused. The window's Pause counts only while a run is going on;
    // otherwise the state is "idle".
    if (holding || (app_.running() && windowPaused)) {
        status.state = "paused";
    } else {
        status.state = app_.running() ? "downloading" : "idle";
    }
    status.bytesPerSecond = view_.BytesPerSecond();
    struct statvfs disk {};
    if (::statvfs(downloadPath_.c_str(), &disk) == 0) {
        // Blocks free to unprivileged users times the fragment size: 1000 blocks of 4096 bytes
        // report 4,096,000. If statvfs fails, the field keeps its default.
        status.freeDiskBytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    }
    status.speedLimit = DE_GetSpeedLimit();
    status.workers = view_.Workers();
    return status;
}

control::JobView ServiceBackend::ViewOf(const NzbJobStatus& job) const {
    control::JobView view;
    view.id = job.id;
    view.name = job.name;
    view.storage = DirectoryPath(job.directory);
    view.category = "*";
    // A job stored at "/data/dl/tv/Show" has parent "/data/dl/tv" and so gets category "tv". A job
    // directly under the download path keeps "*".
    const std::string parent = fs::path(view.storage).parent_path().string();
    for (const control::Category& category : categories_) {
        if (category.directory == parent) view.category = category.name;
    }
    view.stage = StageOf(job);
    view.stageText = job.stageText.empty() ? NzbJobStatusText(job) : job.stageText;
    if (view.stage == JobStage::kFailed) view.failure = FailureOf(job);
    view.totalBytes = job.totalBytes;
    view.doneBytes = job.doneBytes;
    view.percent = job.PercentDone();
    {
        // Taken once per job; Queue and History therefore lock once for each job they convert.
        MutexLock lock(mutex_);
        if (const auto left = secondsLeft_.find(job.id); left != secondsLeft_.end()) {
            view.secondsLeft = left->second;
        }
    }
    view.files = job.files;
    view.missingArticles = job.missingArticles;
    return view;
}

std::vector<control::JobView> ServiceBackend::Queue() {
    std::vector<control::JobView> jobs;
    if (NzbQueue* queue = app_.nzbQueue()) {
        for (const NzbJobStatus& job : queue->Jobs()) {
            // Unfinished jobs are listed in queue order, and ended ones are left to History.
            if (!job.Ended()) jobs.push_back(ViewOf(job));
        }
    }
    return jobs;
}

// The queue keeps jobs in the order they were added: the newest ended job is the last.
std::vector<control::JobView> ServiceBackend::History() {
    std::vector<control::JobView> jobs;
    if (NzbQueue* queue = app_.nzbQueue()) {
        const std::vector<NzbJobStatus> all = queue->Jobs();
        for (auto job = all.rbegin(); job != all.rend(); ++job) {
            if (job->Ended()) jobs.push_back(ViewOf(*job));
        }
    }
    return jobs;
}

std::vector<control::Category> ServiceBackend::Categories() {
    return categories_;
}

std::optional<std::string> ServiceBackend::DirectoryOf(const std::string& category) const {
    // An empty name and "*" both mean the download path itself.
    if (category.empty() || category == "*") return downloadPath_;
    for (const control::Category& known : categories_) {
        if (known.name == category) return known.directory;
    }
    return std::nullopt;
}

Expected<std::int64_t, std::string> ServiceBackend::AddNzb(const std::string& fileName,
                                                           const std::string& document,
                                                           const std::string& category) {
    NzbQueue* queue = app_.nzbQueue();
    if (queue == nullptr) return Failure(queueProblem_);
    const std::optional<std::string> directory = DirectoryOf(category);
    if (!directory) return Failure("there is no category \"" + category + "\"");
    const Expected<std::string, std::string> written =
        WriteQueuedNzb(nzbDirectory_, fileName, document);
    if (!written) return Failure(written.error());
    const Expected<std::int64_t, NzbError> added = queue->Add(*written, *directory);
    if (!added) {
        // The written NZB file is removed when the queue refuses it, so no file is left in the NZB
        // directory.
        std::error_code ignored;
        fs::remove(*written, ignored);
        return Failure(added.error().text);
    }
    app_.board().AppendLine(kStatusLog, "NZB file queued: " + *written);
    // Posted rather than called: only the GUI thread may start a run.
    app_.board().PostCommand(command::kNzbJobsQueued);
    return *added;
}

bool ServiceBackend::SteerJob(std::int64_t id, control::JobAction action) {
    NzbQueue* queue = app_.nzbQueue();
    if (queue == nullptr) return false;
    switch (action) {
        case control::JobAction::kPause:
            return queue->Pause(id);
        case control::JobAction::kResume:
            // Only a resume needs a run started, so the other actions post nothing.
            if (!queue->Resume(id)) return false;
            // Its files wait for a run.
            app_.board().PostCommand(command::kNzbJobsQueued);
            return true;
        case control::JobAction::kDelete:
            return queue->Remove(id);
        case control::JobAction::kMoveUp:
            return queue->MoveUp(id);
        case control::JobAction::kMoveDown:
            return queue->MoveDown(id);
    }
    return false;
}

// One hold of ours at most, beside the window's own Pause: the engine counts holds.
void ServiceBackend::PauseAll(bool paused) {
    MutexLock lock(holdMutex_);
    // Repeated calls with the same value do nothing. The calls true, true, false issue one
    // DE_DownloadPause and one DE_DownloadResume.
    if (paused == holding_) return;
    if (paused) {
        DE_DownloadPause();
    } else {
        DE_DownloadResume();
    }
    holding_ = paused;
}

bool ServiceBackend::AbortWorker(int slot) {
    // Slots run from 0 to kWorkerCount - 1; anything else is refused before reaching the engine.
    if (slot < 0 || slot >= kWorkerCount) return false;
    DE_TerminateDownload(slot);
    return true;
}

void ServiceBackend::SetSpeedLimit(std::uint64_t bytesPerSecond) {
    // Values above 32 bits are clamped: 5,000,000,000 becomes 4,294,967,295.
    DE_SetSpeedLimit(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(bytesPerSecond, UINT32_MAX)));
}

std::vector<control::LogLine> ServiceBackend::LogLines(std::uint64_t after, std::size_t count) {
    return view_.LogLines(after, count);
}

}  // namespace gw
