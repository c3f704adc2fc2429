/*
 * Drives the application from the GUI thread. StartUp loads the configuration and brings up the
 * NZB queue, the post-processor and the control server. Menu and button ids then reach Command,
 * either from the front end or, posted by other threads, from the StatusBoard that Tick drains.
 * Runs start, pause and resume through the engine's DE_ calls, with running_ shared with the
 * installed event sink, and changed settings reach the engine's threads, the queue and the
 * post-processor through PublishSettings. The way out is staged: BeginExit stops the engine, each
 * Tick moves it along, and FinishExit closes the ledger, runs the purge when asked and sets
 * finished_.
 */
#include "app/application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/configuration.h"
#include "app/control_secrets.h"
#include "app/dialog_tables.h"
#include "app/engine_events.h"
#include "app/groups_dialog.h"
#include "app/purge_dialog.h"
#include "app/registry_values.h"
#include "app/servers_dialog.h"
#include "app/settings_dialogs.h"
#include "app/view.h"
#include "engine_api/process_engine.h"

extern char** environ;

namespace gw {
namespace {

constexpr const char* kOpenNzbCaption = "Open NZB";

struct DialogCommand {
    int id;
    const char* dialog;
};
// Commands that only open a Setup dialog, by the template name MakeDialog knows; Groups and
// Servers are not here because Command refuses them during a run.
constexpr DialogCommand kDialogCommands[] = {
    {command::kSocks, "SOCKS"},
    {command::kSettings, "SETTINGS"},
    {command::kWebServer, "PEEKHALL"},
    {command::kControlServer, "CONTROL"},
};

// Slot commands are kWorkerRows consecutive ids from kFirstSlot: id 1217 is slot 2, since the slot
// is the id minus kFirstSlot.
bool IsSlotCommand(int id) {
    return id >= command::kFirstSlot && id < command::kFirstSlot + kWorkerRows;
}

NzbQueueRules QueueRulesOf(const AppSettings& settings) {
    return {.pauseHopeless = settings.pauseHopeless != 0};
}

PostProcessSettings PostProcessSettingsOf(const AppSettings& settings) {
    return {.fullVerify = settings.fullVerify != 0,
            .keepSetFiles = settings.keepSetFiles != 0,
            .unpackDirectory = settings.unpackDirectory,
            .passwordFile = settings.passwordFile};
}

constexpr const char* kStopRepairQuestion = "Repair in progress: stop it?";

}  // namespace

// view_ is bound to publishedView_, not to the view passed in, so every call the application makes
// on its view also reaches the copy the control server reads; this relies on publishedView_ being
// declared, and so built, before view_.
Application::Application(View& view, std::unique_ptr<CredentialStore> credentials)
    : publishedView_(view),
      view_(publishedView_),
      credentials_(std::move(credentials)),
      sink_(std::make_unique<EventSink>(
          EventSink{board_, published_, ledger_, running_, scannedSets_})),
      callbacks_(ApplicationCallbacks()) {}

// Teardown runs in dependency order: the control server before its backend, the scanned-set
// callback before the post-processor it calls, the engine stopped and joined before its post
// source is cleared, and the event sink removed before the post-processor goes.
Application::~Application() {
    StopControl();
    scannedSets_.OnSet(nullptr);
    Engine* engine = ProcessEngine();
    if (engine != nullptr && nzbQueue_ && engine->postSource() == nzbQueue_.get()) {
        // The engine thread takes posts from the queue until its run has ended.
        DE_StopEngine();
        JoinEngineThread();
        engine->SetPostSource(nullptr);
    }
    InstallEventSink(nullptr);
    postProcessor_.reset();
}

// The post-processor is made after OpenNzbQueue because it is handed nzbQueue_, which is still
// null when the queue could not be opened.
bool Application::StartUp(GroupNeed groups, ControlDefault control) {
    loadResult_ = LoadConfiguration({settings_, groups_, *credentials_, notices_, board_, view_,
                                     webServer_, groups == GroupNeed::kRequired});
    ShowModeChecks();
    published_.Publish(settings_);
    OpenNzbQueue();
    StartPostProcessor();
    InstallEventSink(sink_.get());
    StartControl(control);
    return settings_.autoStart != 0;
}

// A failure to build the options or to start the server is logged and leaves controlServer_ null
// while controlBackend_ stays, so RateTick still publishes to the backend and ControlPage returns
// empty.
void Application::StartControl(ControlDefault control) {
    controlSettings_ = LoadControlSettings(control, board_);
    if (!controlSettings_.enabled) return;
    controlBackend_ = std::make_unique<ServiceBackend>(*this, publishedView_, controlSettings_);
    const Expected<control::ControlOptions, std::string> options =
        ControlOptionsFor(controlSettings_, *credentials_);
    if (!options) return Log("Control server not started: " + options.error());
    auto server = control::ControlServer::Start(*options, *controlBackend_);
    if (!server) return Log("Control server not started: " + server.error());
    controlServer_ = std::move(*server);
    Log("Control server listening on " + options->address + ":" +
        std::to_string(controlServer_->port()));
}

void Application::StopControl() {
    controlServer_.reset();
    controlBackend_.reset();
}

// Only the window's dialog restarts it, after storing "Enabled", so the window's default holds.
void Application::RestartControl() {
    StopControl();
    StartControl(ControlDefault::kOff);
}

std::string Application::ControlPage() const {
    if (!controlServer_) return {};
    return "http://" + controlSettings_.address + ":" + std::to_string(controlServer_->port()) +
           "/";
}

void Application::OpenNzbQueue() {
    auto queue = NzbQueue::Open(kNzbQueueFile, QueueRulesOf(settings_));
    // On failure nzbQueue_ and nzbWatch_ stay null: the reason is kept for the Open NZB box and
    // the first run's status log, and RateTick skips the NZB work.
    if (!queue) {
        nzbQueueProblem_ = "NZB queue cannot be opened: " + queue.error().text +
                           "; NZB files are not downloaded in this run";
        return;
    }
    nzbQueue_ = std::move(queue.value());
    if (Engine* engine = ProcessEngine()) engine->SetPostSource(nzbQueue_.get());
    nzbWatch_ = std::make_unique<NzbWatch>(*nzbQueue_, board_);
}

void Application::StartPostProcessor() {
    postProcessor_ = std::make_unique<PostProcessor>(nzbQueue_, [this](const SetStageNews& news) {
        if (news.stage == SetStage::kFailed) failedSets_.fetch_add(1);
        board_.AppendLine(kStatusLog, "Set " + news.set + ": " + news.text);
    });
    postProcessor_->SetSettings(PostProcessSettingsOf(settings_));
    postProcessor_->Start();
    // Sets found by the scan go straight to the post-processor; the destructor clears this
    // callback before the post-processor is destroyed.
    scannedSets_.OnSet([this](const std::string& directory, const std::vector<std::string>& names) {
        postProcessor_->AddScannedSet(directory, names);
    });
}

void Application::StopPostProcessing() {
    if (postProcessor_) postProcessor_->Stop();
}

void Application::ShowModeChecks() {
    for (const SettingRow& row : kSettingTable) {
        if (row.IsModeToggle()) view_.SetMenuCheck(row.control.id, settings_.*FieldOf(row.id) != 0);
    }
}

void Application::Log(const std::string& line) {
    board_.AppendLine(kStatusLog, line);
}

void Application::Command(int id) {
    // During the way out every command is ignored, including those drained from the board by Tick.
    if (exiting_) return;
    // Ids are tried in order: mode toggles, worker slots, the dialog table, then the switch;
    // anything unmatched is ignored.
    if (FindModeToggle(id) != nullptr) return ToggleMode(id);
    if (IsSlotCommand(id)) {
        // A slot command ends that worker's download and blanks the slot's file name and progress
        // right away.
        DE_TerminateDownload(id - command::kFirstSlot);
        view_.SetWorkerFile(id - command::kFirstSlot, "");
        view_.SetWorkerProgress(id - command::kFirstSlot, 0);
        return;
    }
    for (const DialogCommand& dialog : kDialogCommands) {
        if (dialog.id == id) return view_.OpenDialog(dialog.dialog);
    }
    switch (id) {
        case command::kStart:
            return Start();
        case command::kClose:
            return BeginExit(true);
        // The engine and the workers read both lists while a run or a download is in progress.
        case command::kGroups:
            if (running() || DE_GetThreads() > 0)
                return view_.ShowMessage("Can't edit Groups while processing", "Warning!");
            return view_.OpenDialog("GROUPS");
        case command::kServers:
            if (running() || DE_GetThreads() > 0)
                return view_.ShowMessage("Can't edit Servers while processing", "Warning!");
            return view_.OpenDialog("SERVERS");
        case command::kSkipServer:
            Log("Skipping Current Server");
            DE_SkipServer();
            return;
        case command::kSkipGroup:
            Log("Skipping Current Group");
            DE_SkipGroup();
            return;
        case command::kAbout:
            return view_.ShowMessage(std::string("Gleanwire\nVersion ") + GLEANWIRE_VERSION,
                                     "About Gleanwire");
        case command::kHowToUse:
            return OpenDocumentation();
        case command::kOpenNzb:
            if (!nzbQueue_) return view_.ShowMessage(nzbQueueProblem_, kOpenNzbCaption);
            return AddNzbFiles(view_.ChooseNzbFiles());
        case command::kNzbJobsQueued:
            StartIfIdle();
            return ShowNzbJobs();
        case command::kNzbJobEnded:
            if (nzbWatch_) nzbWatch_->MoveEndedJobs(settings_.nzbDirectory);
            return ShowNzbJobs();
        default:
            return;
    }
}

std::unique_ptr<DialogLogic> Application::MakeDialog(const std::string& name) {
    // Every settings dialog shares one context whose callbacks republish the settings, read the
    // control page's address and restart the control server on this Application.
    const SettingsContext context{settings_,
                                  *credentials_,
                                  notices_,
                                  board_,
                                  webServer_,
                                  [this] { PublishSettings(); },
                                  [this] { return ControlPage(); },
                                  [this] { RestartControl(); }};
    if (name == "SERVERS") return std::make_unique<ServersDialog>(*credentials_, notices_);
    if (name == "GROUPS") return std::make_unique<GroupsDialog>(groups_);
    if (name == "SOCKS") return std::make_unique<SocksDialog>(context);
    if (name == "SETTINGS") return std::make_unique<SettingsDialog>(context);
    if (name == "PEEKHALL") return std::make_unique<WebServerDialog>(context);
    if (name == "CONTROL") return std::make_unique<ControlServerDialog>(context);
    return nullptr;
}

void Application::Start() {
    // Start works three ways: when idle it starts a run, a running unpaused run is paused, and a
    // paused one is resumed.
    if (!running()) {
        view_.ClearList(kGroupBox);
        view_.ClearList(kStatusLog);
        // Said in the first run's status log: a line logged at start-up would be cleared here.
        if (const std::string problem = ledger_.TakeFileProblem(); !problem.empty()) Log(problem);
        // The queue problem is logged in the first run only; later runs clear the log without
        // repeating it.
        if (!nzbQueueProblem_.empty() && !nzbQueueProblemTold_) Log(nzbQueueProblem_);
        nzbQueueProblemTold_ = true;
        view_.SetStartText("Pause");
        // Set before the engine thread exists, so its onEngineStopped cannot come first.
        running_.store(true);
        // A nonzero return means the engine refused to start; running_ is cleared again and
        // startRefused_ tells the headless front end.
        startRefused_ = DE_StartEngine(&callbacks_) != 0;
        if (startRefused_) running_.store(false);
        return;
    }
    if (paused_) {
        view_.SetStartText("Pause");
        DE_DownloadResume();
        paused_ = false;
    } else {
        view_.SetStartText("Run");
        DE_DownloadPause();
        paused_ = true;
    }
}

void Application::StartIfIdle() {
    if (!running() && !exiting_) Start();
}

// Each path is tried on its own: with three paths of which the second is refused, two are logged
// as queued, a run starts if idle, and one box shows the single reason; several refusals are
// joined by newlines.
void Application::AddNzbFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    if (!nzbQueue_) return view_.ShowMessage(nzbQueueProblem_, kOpenNzbCaption);
    std::string refused;
    bool queued = false;
    for (const std::string& path : paths) {
        const Expected<std::int64_t, NzbError> added = nzbQueue_->Add(path, settings_.downloadPath);
        if (added) {
            queued = true;
            Log("NZB file queued: " + path);
        } else {
            refused += (refused.empty() ? "" : "\n") + added.error().text;
        }
    }
    if (queued) StartIfIdle();
    ShowNzbJobs();
    if (!refused.empty()) view_.ShowMessage(refused, kOpenNzbCaption);
}

bool Application::SteerNzbJob(std::int64_t id, NzbStep step) {
    if (!nzbQueue_) return false;
    bool done = false;
    switch (step) {
        case NzbStep::kPause:
            done = nzbQueue_->Pause(id);
            break;
        case NzbStep::kResume:
            done = nzbQueue_->Resume(id);
            // Its files wait for a run.
            if (done) StartIfIdle();
            break;
        case NzbStep::kMoveUp:
            done = nzbQueue_->MoveUp(id);
            break;
        case NzbStep::kMoveDown:
            done = nzbQueue_->MoveDown(id);
            break;
        case NzbStep::kDelete:
            done = nzbQueue_->Remove(id);
            break;
    }
    ShowNzbJobs();
    return done;
}

// Called only from RateTick after its queue check, and nzbWatch_ exists whenever the queue does;
// nextNzbLook_ starts at its default value, so the first call looks and later ones wait
// kLookInterval.
void Application::LookForNzbFiles() {
    const auto now = std::chrono::steady_clock::now();
    if (exiting_ || now < nextNzbLook_) return;
    nextNzbLook_ = now + NzbWatch::kLookInterval;
    if (nzbWatch_->Look(settings_.nzbDirectory, settings_.downloadPath) > 0) StartIfIdle();
}

void Application::ShowNzbJobs() {
    if (nzbQueue_) view_.ShowNzbJobs(nzbRates_.Rows(nzbQueue_->Jobs(), NzbJobRates::Clock::now()));
}

void Application::ToggleMode(int id) {
    // Command calls this only after FindModeToggle found the id, so the row exists.
    const SettingRow& toggle = *FindModeToggle(id);
    if (id == command::kDirectoryMode && running()) {
        return view_.ShowMessage("Directory Mode locked during download", "Warning");
    }
    std::uint32_t& flag = settings_.*FieldOf(toggle.id);
    // A nonzero value becomes 0 and zero becomes 1, so the stored value is 0 or 1.
    flag = flag != 0 ? 0 : 1;
    view_.SetMenuCheck(id, flag != 0);
    // The flag is in use for this run either way; one that is not stored is said.
    board_.SayIfFailed(StoreDword(kModeKey, toggle.name, flag));
    // Recycle is also pushed straight to the engine; the other toggles reach the engine's threads
    // through PublishSettings.
    if (toggle.id == Setting::kRecycle) DE_SetRecycle(static_cast<int>(flag));
    PublishSettings();
}

void Application::PublishSettings() {
    published_.Publish(settings_);
    if (nzbQueue_) nzbQueue_->SetRules(QueueRulesOf(settings_));
    if (postProcessor_) postProcessor_->SetSettings(PostProcessSettingsOf(settings_));
}

void Application::ThreadScroll(ScrollCode code) {
    // The new count starts from the engine's current maximum, not from settings_: at 4, a line up
    // gives 5 unless kWorkerCount is lower, a line down stops at 0, and kOther stores the current
    // count unchanged.
    int count = DE_GetMaxThreads();
    if (code == ScrollCode::kLineUp) count = std::min(count + 1, kWorkerCount);
    if (code == ScrollCode::kLineDown) count = std::max(count - 1, 0);
    settings_.threads = static_cast<std::uint32_t>(count);
    DE_SetMaxThreads(count);
    board_.SayIfFailed(StoreDword(kModeKey, kWorkerThreads.name, settings_.threads));
    view_.ShowThreadCount(settings_.threads);
}

void Application::OpenDocumentation() {
    const char* argv[] = {"xdg-open", kDocumentationFile, nullptr};
    pid_t child = 0;
    // posix_spawnp searches PATH and returns its error number instead of setting errno, hence
    // strerror(error).
    if (const int error =
            ::posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
        error != 0) {
        // The box keeps its familiar words; the status log names the program really started.
        Log(std::string(argv[0]) + " could not be started to open " + kDocumentationFile + ": " +
            std::strerror(error));
        return view_.ShowMessage("Can't create Notepad to read docs", "Error!");
    }
    // xdg-open hands the file to a viewer and returns; Tick collects its exit.
    children_.push_back(child);
}

void Application::CloseBox() {
    BeginExit(false);
}

void Application::BeginExit(bool purge) {
    if (exiting_) return;
    exiting_ = true;
    purgeOnExit_ = purge;
    exitDeadline_ = std::chrono::steady_clock::now() + kExitWaitBound;
    // A repair or unpack goes on unless the user lets it stop; stopped, it is done again at the
    // next start.
    if (postProcessor_ && postProcessor_->Pending() &&
        view_.AskYesNo(kStopRepairQuestion, "Gleanwire")) {
        postProcessor_->Stop();
    }
    DE_StopEngine();
    if (controlBackend_) controlBackend_->ReleaseHold();
    if (paused_) DE_DownloadResume();
    paused_ = false;
    AdvanceExit();
}

// Every busy worker is told to give up its post, also one that took a queued post since the
// last tick; the way out ends once no download is left, or at the bound.
void Application::AdvanceExit() {
    for (int slot = 0; slot < kWorkerRows; ++slot) {
        if (board_.WorkerBusy(slot)) DE_TerminateDownload(slot);
    }
    const bool idle = !running() && DE_GetThreads() == 0;
    // The bound is for the downloads; the sets' checks end in their own time.
    const bool processing = postProcessor_ && postProcessor_->Pending();
    // Example: if the downloads are idle after 5 s but a set is still being repaired, the wait
    // goes on; past the 30 s bound, with downloads still busy and no set pending, the exit
    // finishes anyway.
    if ((idle || std::chrono::steady_clock::now() >= exitDeadline_) && !processing) FinishExit();
}

void Application::FinishExit() {
    // The purge dialog runs the GUI loop, whose Tick calls AdvanceExit and so FinishExit again;
    // this flag turns that second entry away.
    if (finishing_) return;
    finishing_ = true;
    // Past the bound the engine may still be running, so its thread is joined only when the run
    // has ended.
    if (!running()) JoinEngineThread();
    // No onSubject can run any more (or, past the bound, each one finds the ledger closed).
    ledger_.Close();
    if (purgeOnExit_) {
        // FindDialog's result is used without a check, so the PURGE template must exist.
        const DialogSpec& purgeDialog = *FindDialog("PURGE");
        PurgeTask purge(kRecordsCacheFile, settings_.dbasePurge);
        PurgeDialog dialog(purge);
        view_.RunDialog(purgeDialog, dialog);
        // The window closes next: the message box (standard error without one) is what the user
        // sees.
        if (const std::string& failure = purge.Failure(); !failure.empty()) {
            Log(failure);
            view_.ShowMessage(failure, purgeDialog.caption);
        }
    }
    // A last byte count and drain show what arrived during the way out before finished_ lets the
    // front end end its loop.
    view_.SetBytesDecoded(DecodedBytes(DE_BytesReceived()));
    board_.DrainInto(view_);
    finished_ = true;
}

void Application::Tick() {
    // With WNOHANG, waitpid returns 0 while the child runs; a collected pid, or -1, drops the
    // child from the list.
    std::erase_if(children_, [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; });
    // Commands that other threads posted to the board run here, on the GUI thread, through
    // Command.
    for (int id : board_.DrainInto(view_)) Command(id);
    if (exiting_ && !finished_) AdvanceExit();
}

void Application::RateTick() {
    // The engine's byte count is 32 bits; the rate is clamped to UINT32_MAX for the gauge.
    const std::uint32_t total = DE_BytesReceived();
    view_.SetBytesDecoded(DecodedBytes(total));
    const std::uint64_t rate = rate_.Tick(total);
    view_.SetRate(rate_.gaugeMaximum(),
                  static_cast<std::uint32_t>(std::min<std::uint64_t>(rate, UINT32_MAX)));
    // The control backend is published on every tick, even when its server failed to start.
    if (controlBackend_) controlBackend_->Publish();
    if (!nzbQueue_) return;
    LookForNzbFiles();
    ShowNzbJobs();
}

}  // namespace gw
