// What the control server asks of the running program: snapshots of its state, and the steering
// of its jobs and workers. The application implements it; the control server's threads call it,
// several at once, so every member is thread-safe and none waits long for the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.h"

namespace gw::control {

// Where a job stands. Names as the API gives them: "queued", "downloading", "paused",
// "verifying", "repairing", "unpacking", "done", "failed".
enum class JobStage {
    kQueued,
    kDownloading,
    kPaused,
    kVerifying,
    kRepairing,
    kUnpacking,
    kDone,
    kFailed
};
const char* JobStageName(JobStage stage);

struct JobView {
    std::int64_t id = 0;   // the queue's id, kept across restarts
    std::string name;      // the NZB file's name without its extension
    std::string category;  // "*" when the job has none
    JobStage stage = JobStage::kQueued;
    std::string stageText;  // as the window shows it: "repairing 45%", "failed: ..."
    std::string failure;    // why, for kFailed (and a damaged download); else empty
    std::uint64_t totalBytes = 0;
    std::uint64_t doneBytes = 0;
    int percent = 0;
    std::optional<std::int64_t> secondsLeft;  // none while unknown
    std::string storage;                      // the job's directory, absolute
    std::uint32_t files = 0;
    std::uint32_t missingArticles = 0;
};

struct WorkerView {
    int slot = 0;      // 0-5
    std::string file;  // empty while idle
    int progress = 0;  // 0-1000
};

struct StatusView {
    // "idle" (no run), "downloading" (a run in progress), "paused" (everything paused).
    std::string state;
    std::uint64_t bytesPerSecond = 0;  // over the last five seconds
    std::uint64_t bytesReceived = 0;   // since start-up
    std::uint64_t freeDiskBytes = 0;   // where downloads go
    std::string downloadDirectory;     // the download path, absolute
    std::uint64_t speedLimit = 0;      // bytes per second, 0: none
    std::vector<WorkerView> workers;   // all six
};

struct Category {
    std::string name;
    std::string directory;  // absolute
};

struct LogLine {
    std::uint64_t number = 0;  // counts from 1 over the life of the process
    std::string text;
};

enum class JobAction { kPause, kResume, kDelete, kMoveUp, kMoveDown };

class ControlBackend {
  public:
    virtual ~ControlBackend() = default;

    virtual StatusView Status() = 0;
    // Jobs not ended yet, in queue order; ended jobs, the last ended first.
    virtual std::vector<JobView> Queue() = 0;
    virtual std::vector<JobView> History() = 0;
    // The categories: sub-directories of the download path. "*" (none) is not listed.
    virtual std::vector<Category> Categories() = 0;
    // Queues an NZB document already checked as one. `fileName` is a bare file name (no
    // directory part); `category` is empty, "*" or a listed name. The error is for the user.
    virtual Expected<std::int64_t, std::string> AddNzb(const std::string& fileName,
                                                       const std::string& document,
                                                       const std::string& category) = 0;
    // False for a job not in the queue or history (or one that cannot move further).
    virtual bool SteerJob(std::int64_t id, JobAction action) = 0;
    virtual void PauseAll(bool paused) = 0;
    // Abandons worker 0-5's current post; false for another slot.
    virtual bool AbortWorker(int slot) = 0;
    // Bytes per second for all workers together; 0 lifts the limit.
    virtual void SetSpeedLimit(std::uint64_t bytesPerSecond) = 0;
    // The status log's lines numbered above `after`, the oldest first, at most `count` of the
    // newest; the log keeps its last few hundred.
    virtual std::vector<LogLine> LogLines(std::uint64_t after, std::size_t count) = 0;
};

}  // namespace gw::control
