// The application on its GUI thread: start-up after the window exists, the commands of the main
// window's menu and buttons, the thread-count control, the drain of the StatusBoard, the rate
// display, and the way out (stop, terminate the downloads, wait for them, close the records
// cache, purge). Both front ends drive it: the Qt main window and the headless runner.
//
// GUI thread only. The engine's threads reach the application only through the EventSink it
// installs, which lives as long as the Application: destroy it only once Finished() is true.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "app/command_ids.h"
#include "app/control_settings.h"
#include "app/dialog_controls.h"
#include "app/groups.h"
#include "app/listing_server.h"
#include "app/nzb_job_rows.h"
#include "app/nzb_watch.h"
#include "app/passwords.h"
#include "app/published_view.h"
#include "app/rate_ring.h"
#include "app/scanned_sets.h"
#include "app/service_backend.h"
#include "app/settings.h"
#include "app/status_board.h"
#include "app/subject_ledger.h"
#include "control/control_server.h"
#include "engine/engine.h"
#include "platform/credential_store.h"
#include "postproc/post_processor.h"

namespace gw {

class View;
struct EventSink;

enum class ScrollCode { kLineUp, kLineDown, kOther };
// Whether a start without a subscribed group is refused (a run that only downloads NZB jobs
// needs none).
enum class GroupNeed { kRequired, kOptional };
enum class NzbStep { kPause, kResume, kMoveUp, kMoveDown, kDelete };

inline constexpr std::chrono::seconds kExitWaitBound{30};
inline constexpr const char* kDocumentationFile = "./gleanwire.txt";

class Application {
  public:
    Application(View& view, std::unique_ptr<CredentialStore> credentials);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Start-up after the window is shown: loads the configuration, sets the menu check marks,
    // opens the records cache and the NZB queue, and installs the event handlers and the queue.
    // True when "AUTOSTART" asks for a start.
    // The control server runs when PARAMETERS\CONTROL says so, or when `control` is kOn and it
    // says nothing.
    bool StartUp(GroupNeed groups = GroupNeed::kRequired,
                 ControlDefault control = ControlDefault::kOff);
    // The result of loading: -1 when no server, or no group while one is required, could be
    // installed.
    int loadResult() const { return loadResult_; }

    void Command(int id);
    // The logic of a dialog of the Setup menu by its template name; null for another name.
    std::unique_ptr<DialogLogic> MakeDialog(const std::string& name);
    void ThreadScroll(ScrollCode code);
    // Sets the menu's check marks of the mode toggles from the settings.
    void ShowModeChecks();
    // The caption's close box: the downloads are ended as by Close, without the purge.
    void CloseBox();

    // The short GUI timer: shows what the engine's threads left, runs posted commands, and moves
    // the way out along.
    void Tick();
    // The 500 ms rate timer; it also looks at the watched NZB directory every few seconds and
    // shows the NZB jobs again.
    void RateTick();

    // The queue of NZB jobs; null when it could not be opened, and NZB downloads are then off.
    NzbQueue* nzbQueue() { return nzbQueue_.get(); }
    // Why the queue could not be opened; empty while it is open.
    const std::string& nzbQueueProblem() const { return nzbQueueProblem_; }
    // Queues NZB files as jobs under the download path and starts a run when none is in progress.
    // What could not be queued is said in one message box (the reader names file and line).
    void AddNzbFiles(const std::vector<std::string>& paths);
    // False for a job not in the queue, or already at the end it would move past.
    bool SteerNzbJob(std::int64_t id, NzbStep step);

    // Ends a running check, repair or unpack of a set without asking (it is done again at the
    // next start): the headless run's answer to an interrupt.
    void StopPostProcessing();
    // How many sets failed their check, repair or unpacking since start-up.
    int failedSets() const { return failedSets_.load(); }

    // Once the way out is complete the front end ends its loop.
    bool Finished() const { return finished_; }
    bool running() const { return running_.load(); }
    bool paused() const { return paused_; }
    // The headless front end: DE_StartEngine refused.
    bool startRefused() const { return startRefused_; }
    // Whether a newsgroup is subscribed: a run then scans.
    bool hasGroups() const { return !groups_.names().empty(); }

    const AppSettings& settings() const { return settings_; }
    SubjectLedger& ledger() { return ledger_; }
    StatusBoard& board() { return board_; }
    // What the control server shows of the front end's view; any thread may read it.
    PublishedView& publishedView() { return publishedView_; }
    const ControlSettings& controlSettings() const { return controlSettings_; }

  private:
    void Start();
    void StartIfIdle();
    void OpenNzbQueue();
    void StartPostProcessor();
    void StartControl(ControlDefault control);
    void StopControl();
    void RestartControl();
    // The page's address while the control server runs, empty otherwise.
    std::string ControlPage() const;
    void LookForNzbFiles();
    void ShowNzbJobs();
    void ToggleMode(int id);
    // Hands the settings to the engine's threads and the NZB queue.
    void PublishSettings();
    void BeginExit(bool purge);
    void AdvanceExit();
    void FinishExit();
    void OpenDocumentation();
    void Log(const std::string& line);

    // The front end's view, seen through the copy the control server reads.
    PublishedView publishedView_;
    View& view_;
    std::unique_ptr<CredentialStore> credentials_;
    AppSettings settings_;
    ListingServer webServer_;  // none running while the web server is off
    SettingsBoard published_;
    SubscribedGroups groups_;
    StatusBoard board_;
    CredentialNotices notices_{board_};
    SubjectLedger ledger_;
    RateRing rate_;
    std::atomic<bool> running_{false};
    ScannedSets scannedSets_;
    std::unique_ptr<EventSink> sink_;
    EngineCallbacks callbacks_{};
    int loadResult_ = 0;
    bool paused_ = false;
    bool startRefused_ = false;

    bool exiting_ = false;
    bool finishing_ = false;  // the purge dialog runs the GUI loop inside FinishExit
    bool purgeOnExit_ = false;
    std::chrono::steady_clock::time_point exitDeadline_{};
    bool finished_ = false;
    std::vector<pid_t> children_;  // documentation viewers not yet collected

    // Installed as the process engine's post source from start-up until destruction.
    std::shared_ptr<NzbQueue> nzbQueue_;
    std::string nzbQueueProblem_;  // why the queue could not be opened
    bool nzbQueueProblemTold_ = false;
    std::unique_ptr<NzbWatch> nzbWatch_;
    std::chrono::steady_clock::time_point nextNzbLook_{};
    NzbJobRates nzbRates_;
    // Checks, repairs and unpacks the downloaded sets; made with the queue (or without, when the
    // queue could not be opened) and ended before it.
    std::unique_ptr<PostProcessor> postProcessor_;
    std::atomic<int> failedSets_{0};

    ControlSettings controlSettings_;
    // While the control server runs; the server, whose threads call the backend, ends first.
    std::unique_ptr<ServiceBackend> controlBackend_;
    std::unique_ptr<control::ControlServer> controlServer_;
};

}  // namespace gw
