/*
 * Starts the application with its control server on a worker thread and hands the test the
 * listening port and a backend pointer through a promise. The constructor waits up to kStartBound
 * for Run to fulfil that promise. If the wait times out, or Run stores an exception, the
 * constructor raises stop_, joins the thread and rethrows. Run keeps the Application, backend and
 * server as locals, so they live only while DriveUntilFinished runs. The destructor sets stop_,
 * which the first callback turns into one close sequence, and then joins.
 */
#include "served_program.h"

#include <stdexcept>

#include "app/application.h"
#include "app/control_settings.h"
#include "app/front_ends.h"
#include "app/published_view.h"
#include "app/service_backend.h"
#include "app/terminal_run.h"
#include "control/control_server.h"
#include "platform/credential_store.h"
#include "recording_view.h"

namespace gw::test {
namespace {

constexpr auto kStartBound = std::chrono::seconds(20);

}  // namespace

ServedProgram::ServedProgram(control::ControlOptions options) : options_(std::move(options)) {
    std::promise<Started> started;
    std::future<Started> result = started.get_future();
    thread_ = std::thread([this, &started] { Run(started); });
    try {
        if (result.wait_for(kStartBound) != std::future_status::ready) {
            throw std::runtime_error("the program did not start in time");
        }
        const Started running = result.get();
        port_ = running.port;
        backend_ = running.backend;
    } catch (...) {
        stop_ = true;
        thread_.join();
        throw;
    }
}

ServedProgram::~ServedProgram() {
    stop_ = true;
    thread_.join();
}

void ServedProgram::Run(std::promise<Started>& started) {
    RecordingView shown;
    PublishedView view(shown);
    Application app(view, OpenCredentialFile(CredentialFileLocation()));
    if (PrepareRun(app, GroupNeed::kOptional) != kExitDone) {
        started.set_exception(std::make_exception_ptr(std::runtime_error("no news server")));
        return;
    }
    const ControlSettings settings = LoadControlSettings(ControlDefault::kOn, app.board());
    ServiceBackend backend(app, view, settings);
    auto server = control::ControlServer::Start(options_, backend);
    if (!server) {
        started.set_exception(std::make_exception_ptr(std::runtime_error(server.error())));
    } else {
        // The backend pointer stays usable because backend is a local of this frame, and the frame
        // lasts until the drive loop ends.
        started.set_value({(*server)->port(), &backend});
    }
    bool closing = false;
    DriveUntilFinished(
        app,
        [&] {
            // closing keeps the release, stop and close steps to a single run, although the
            // callback keeps being called after stop_ is set.
            if (!stop_ || closing) return;
            closing = true;
            backend.ReleaseHold();
            app.StopPostProcessing();
            app.Command(command::kClose);
        },
        [&] { backend.Publish(); });
}

}  // namespace gw::test
