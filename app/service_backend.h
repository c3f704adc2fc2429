// What the control server reads and steers of the running Application (control::ControlBackend).
//
// The control server's threads call it, several at once, while the Application lives on its GUI
// thread. They read: the worker rows, rate and log from the PublishedView, and the run's state
// and the jobs' times left that Publish() leaves on each rate tick, all under locks; the jobs
// themselves from the NZB queue, which is thread-safe. They steer: jobs directly on the queue,
// the workers through the engine's DE_ controls (thread-safe); what only the GUI thread may do
// (start a run for new or resumed jobs) is posted to it as a command on the StatusBoard, never
// waited for.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/control_settings.h"
#include "app/nzb_job_rows.h"
#include "control/control_backend.h"
#include "platform/thread_annotations.h"

namespace gw {

class Application;
class PublishedView;

class ServiceBackend final : public control::ControlBackend {
  public:
    // After app.StartUp(); both outlive the backend, and the backend outlives the control server.
    ServiceBackend(Application& app, PublishedView& view, const ControlSettings& settings);
    ~ServiceBackend() override;

    // GUI thread, on each rate tick.
    void Publish();
    // Lets go of the hold PauseAll put on the workers, as the way out needs them to go on.
    void ReleaseHold();

    control::StatusView Status() override;
    std::vector<control::JobView> Queue() override;
    std::vector<control::JobView> History() override;
    std::vector<control::Category> Categories() override;
    Expected<std::int64_t, std::string> AddNzb(const std::string& fileName,
                                               const std::string& document,
                                               const std::string& category) override;
    bool SteerJob(std::int64_t id, control::JobAction action) override;
    void PauseAll(bool paused) override;
    bool AbortWorker(int slot) override;
    void SetSpeedLimit(std::uint64_t bytesPerSecond) override;
    std::vector<control::LogLine> LogLines(std::uint64_t after, std::size_t count) override;

  private:
    control::JobView ViewOf(const NzbJobStatus& job) const;
    // The directory a job of `category` goes under; none for an unknown category.
    std::optional<std::string> DirectoryOf(const std::string& category) const;

    Application& app_;
    PublishedView& view_;
    // Copied at construction: the GUI thread may change its settings later.
    const std::string downloadPath_;  // absolute
    const std::string nzbDirectory_;
    const std::vector<control::Category> categories_;
    const std::string queueProblem_;  // why there is no NZB queue; empty with one

    mutable Mutex mutex_;
    bool windowPaused_ GUARDED_BY(mutex_) = false;  // the Application's own Pause
    std::uint64_t bytesReceived_ GUARDED_BY(mutex_) = 0;
    std::map<std::int64_t, std::int64_t> secondsLeft_ GUARDED_BY(mutex_);

    Mutex holdMutex_;
    bool holding_ GUARDED_BY(holdMutex_) = false;  // one DE_DownloadPause of ours in force

    // GUI thread only.
    NzbJobRates rates_;
    std::uint32_t lastBytes_ = 0;
};

}  // namespace gw
