// After a set is downloaded: its check against its PAR2 files, the repair when blocks are
// missing (with only as many recovery volumes fetched as the damage needs), the unpacking of its
// archives, and the removal of what is no longer needed. One set at a time, on a thread of its
// own at low CPU priority, while the workers go on with the downloads.
//
// A set is an NZB job of the queue (its stage is kept with the job, so that a check, repair or
// unpack stopped by the end of the process is done again at the next start), or a set of posts
// found by the scan (kept only for this process).
//
// Thread-safe: the queue hands over jobs on the workers' threads, the front end steers it from
// its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nzb/nzb_queue.h"
#include "postproc/set_processing.h"
#include "platform/thread_annotations.h"

namespace gw {

// A set's stage as the status log says it: "holiday: repairing 45%".
struct SetStageNews {
    std::string set;
    SetStage stage = SetStage::kNone;
    std::string text;
};

class PostProcessor {
  public:
    using StageHandler = std::function<void(const SetStageNews&)>;

    // `onStage` is told of every new stage (not of each percent), on the processing thread.
    PostProcessor(std::shared_ptr<NzbQueue> queue, StageHandler onStage);
    // Stops a running check, repair or unpack: it is done again at the next start.
    ~PostProcessor();
    PostProcessor(const PostProcessor&) = delete;
    PostProcessor& operator=(const PostProcessor&) = delete;

    void SetSettings(PostProcessSettings settings);
    // Attaches to the queue (its PAR2 volumes are held back from now on) and takes up the jobs
    // the last process left unfinished.
    void Start();
    // Posts of one group and run whose names make a set with a PAR2 file, in `directory`.
    void AddScannedSet(const std::string& directory, const std::vector<std::string>& names);

    // A set is being checked, repaired or unpacked, or waits its turn.
    bool Pending() const;
    // par2 or an unpacker is running.
    bool ToolRunning() const { return toolRunning_.load(); }
    // Ends the running tool and the thread; what was pending stays so for the next start.
    void Stop();

  private:
    struct Work {
        int64_t job = 0;                // in the queue; 0 for a scanned set
        std::optional<NzbSet> scanned;  // a scanned set's files
    };

    void Run();
    void Enqueue(Work work);
    void Process(const Work& work, const PostProcessSettings& settings);

    const std::shared_ptr<NzbQueue> queue_;
    const StageHandler onStage_;
    mutable Mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> pending_ GUARDED_BY(mutex_);
    bool busy_ GUARDED_BY(mutex_) = false;
    bool ending_ GUARDED_BY(mutex_) = false;
    PostProcessSettings settings_ GUARDED_BY(mutex_);
    std::atomic<bool> stop_{false};
    std::atomic<bool> toolRunning_{false};
    std::thread thread_;
};

}  // namespace gw
