// gleanwire --headless: one engine run with the stored settings, as with Auto Startup and Auto
// Shutdown, reported on the terminal.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "app/application.h"
#include "app/front_ends.h"
#include "app/headless_view.h"
#include "app/registry_access.h"
#include "platform/registry_store.h"

namespace gw {
namespace {

using Clock = std::chrono::steady_clock;
// The progress line is redrawn this often; the end of the run wakes the loop at once.
constexpr std::chrono::milliseconds kTick{100};
constexpr std::chrono::milliseconds kRateInterval{500};

std::atomic<bool> interrupted{false};

void Interrupt(int) {
    interrupted.store(true);
}

void RunUntilFinished(Application& app) {
    Clock::time_point nextRate = Clock::now();
    while (!app.Finished()) {
        app.board().WaitForWake(kTick);
        app.Tick();
        if (Clock::now() >= nextRate) {
            app.RateTick();
            nextRate += kRateInterval;
        }
        // The run has ended, or the user asked to stop: the way out, as Auto Shutdown takes it.
        if (!app.running() || interrupted.load()) app.Command(command::kClose);
    }
}

}  // namespace

bool SettingsReadable() {
    const AppResult<RegConfig> mode = OpenKey(kModeKey);
    if (mode) return true;
    std::fprintf(stderr, "gleanwire: cannot read the settings in %s: %s\n",
                 RegistryLocation().c_str(), RegistryErrorText(mode.error().code));
    return false;
}

int RunHeadless() {
    if (!SettingsReadable()) return kExitNoSettings;
    std::signal(SIGINT, Interrupt);
    std::signal(SIGTERM, Interrupt);
    HeadlessView view(stdout, stderr, ::isatty(STDOUT_FILENO) == 1);
    Application app(view, OpenCredentialStore());
    app.StartUp();
    app.Tick();
    if (app.loadResult() < 0) {
        std::fprintf(stderr, "gleanwire: no news server or no newsgroup is configured\n");
        return kExitNotStarted;
    }
    // No worker would ever take a post: the run would wait for ever.
    if (app.settings().threads == 0) {
        std::fprintf(stderr,
                     "gleanwire: THREADS is 0, so no download worker may run; set it from 1 to %d "
                     "(gwreg, or the arrows beside Files in the window)\n",
                     kWorkerCount);
        return kExitNotStarted;
    }
    app.Command(command::kStart);
    if (app.startRefused()) {
        std::fprintf(stderr, "gleanwire: the download engine did not start\n");
        return kExitNotStarted;
    }
    RunUntilFinished(app);
    view.Finish();
    return kExitDone;
}

}  // namespace gw
