// gleanwire --headless: one engine run with the stored settings, as with Auto Startup and Auto
// Shutdown, reported on the terminal; with --nzb FILE..., the NZB files are queued first, the
// last lines name their jobs that were paused as hopeless, and the exit status says whether every
// one of their jobs completed. Every downloaded set is checked, repaired and unpacked before the
// run ends; the exit status also says whether each of them ended well.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/application.h"
#include "app/front_ends.h"
#include "app/headless_view.h"
#include "app/registry_access.h"
#include "app/terminal_run.h"
#include "engine/engine.h"
#include "platform/registry_store.h"

namespace gw {
namespace {

// The run has ended, or the user asked to stop: the way out, as Auto Shutdown takes it.
void RunUntilFinished(Application& app) {
    DriveUntilFinished(app, [&app] {
        if (StopSignalled()) app.StopPostProcessing();
        if (!app.running() || StopSignalled()) app.Command(command::kClose);
    });
}

// The jobs of the NZB files named on the command line.
struct NzbRun {
    std::vector<std::int64_t> jobs;
    bool refused = false;  // a file could not be queued
};

// A file that cannot be read is said with the reader's error; the others are queued all the same.
NzbRun QueueNzbFiles(Application& app, const std::vector<std::string>& files) {
    NzbRun run;
    for (const std::string& file : files) {
        const Expected<std::int64_t, NzbError> added =
            app.nzbQueue()->Add(file, app.settings().downloadPath);
        if (added) {
            run.jobs.push_back(*added);
        } else {
            std::fprintf(stderr, "gleanwire: %s\n", added.error().text.c_str());
            run.refused = true;
        }
    }
    return run;
}

bool Ours(const NzbRun& run, std::int64_t job) {
    return std::find(run.jobs.begin(), run.jobs.end(), job) != run.jobs.end();
}

bool EveryJobCompleted(Application& app, const NzbRun& run) {
    if (run.refused) return false;
    size_t completed = 0;
    for (const NzbJobStatus& job : app.nzbQueue()->Jobs()) {
        if (Ours(run, job.id) && job.EndedWell()) ++completed;
    }
    return completed == run.jobs.size();
}

// "NZB job holiday Paused: 14 articles missing, 9 recovery blocks available"
void SayHopelessJobs(Application& app, const NzbRun& run) {
    for (const NzbJobStatus& job : app.nzbQueue()->Jobs()) {
        if (!Ours(run, job.id) || !job.hopeless) continue;
        std::printf("NZB job %s %s\n", job.name.c_str(), NzbJobStatusText(job).c_str());
    }
    std::fflush(stdout);
}

}  // namespace

bool SettingsReadable() {
    const AppResult<RegConfig> mode = OpenKey(kModeKey);
    if (mode) return true;
    std::fprintf(stderr, "gleanwire: cannot read the settings in %s: %s\n",
                 RegistryLocation().c_str(), RegistryErrorText(mode.error().code));
    return false;
}

// How many articles came from backup servers, when one is configured.
std::optional<std::uint32_t> BackupArticles() {
    ServerEntry* entry = nullptr;
    for (int index = 0; DE_GetServer(index, &entry) == 0; ++index) {
        if (entry->enabled && entry->level > 0) return DE_BackupArticles();
    }
    return std::nullopt;
}

int RunHeadless(const std::vector<std::string>& nzbFiles) {
    if (!SettingsReadable()) return kExitNoSettings;
    CatchStopSignals();
    HeadlessView view(stdout, stderr, ::isatty(STDOUT_FILENO) == 1);
    Application app(view, OpenCredentialStore());
    const bool nzb = !nzbFiles.empty();
    if (const int code = PrepareRun(app, nzb ? GroupNeed::kOptional : GroupNeed::kRequired);
        code != kExitDone) {
        return code;
    }
    if (nzb && app.nzbQueue() == nullptr) {
        std::fprintf(stderr, "gleanwire: %s\n", app.nzbQueueProblem().c_str());
        return kExitNotStarted;
    }
    const NzbRun run = nzb ? QueueNzbFiles(app, nzbFiles) : NzbRun{};
    app.Command(command::kStart);
    // Without a group, a run of NZB files that were all refused has nothing to do.
    if (app.startRefused() && run.refused && run.jobs.empty()) return kExitNzbIncomplete;
    if (app.startRefused()) {
        std::fprintf(stderr, "gleanwire: the download engine did not start\n");
        return kExitNotStarted;
    }
    RunUntilFinished(app);
    view.Finish(BackupArticles());
    if (nzb) SayHopelessJobs(app, run);
    if (nzb && !EveryJobCompleted(app, run)) return kExitNzbIncomplete;
    return app.failedSets() > 0 ? kExitSetFailed : kExitDone;
}

}  // namespace gw
