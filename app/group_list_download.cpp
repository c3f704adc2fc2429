/*
 * Fetches the server's group list on a worker thread, streaming each name into a temporary file
 * and into a mutex-guarded Progress that the GUI thread drains with Take. Start claims the
 * process-wide flag, resets the stop request and pending progress, and launches Run. Run points
 * the thread-local tCurrent at the object so the engine's context-free line callback reaches Line,
 * then calls Fetch, which turns failures into user messages. Afterwards Run closes the file,
 * renames it over the real list only on a clean, unstopped finish, and publishes the outcome
 * before releasing the flag.
 */
#include "app/group_list_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/nntp_connection.h"
#include "engine/server_read.h"
#include "engine/tls_refusal.h"
#include "engine_api/process_engine.h"
#include "sockets/sockets.h"
#include "sockets/tls.h"

namespace gw {
namespace {

// The engine's line function carries no context: the download thread finds its object here.
thread_local GroupListDownload* tCurrent = nullptr;
// One download at a time in the whole process.
std::atomic<bool> gDownloadRunning{false};

// A single write; a short write counts as failure and ends the download through Line's -1.
bool WriteLine(int fd, const std::string& name) {
    const std::string line = name + '\n';
    return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

constexpr const char* kCheck = " - please check your server configuration and try again";

std::string UnavailableText() {
    return std::string("News Server Unavailable") + kCheck + " - are you connected to the Net?";
}

}  // namespace

// Rethrows only to tell the exception's type: refused and timed-out connects and failed
// authentication get their own text, anything else the generic unavailable message.
std::string GroupListError(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const InterSocket::ConnectRefused&) {
        return std::string("News Server refused connection") + kCheck;
    } catch (const InterSocket::ConnectTimedOut&) {
        return std::string("News Server connection timed out") + kCheck;
    } catch (const AuthFailed&) {
        return std::string("News Server - authentication Failed") + kCheck;
    } catch (...) {
        return UnavailableText();
    }
}

GroupListDownload::GroupListDownload(std::string listPath)
    : listPath_(std::move(listPath)), partPath_(listPath_ + ".part") {}

GroupListDownload::~GroupListDownload() {
    Stop();
}

bool GroupListDownload::Start() {
    // exchange claims the process-wide slot atomically, so of two racing Starts only one proceeds;
    // Run releases the flag as its last step.
    if (gDownloadRunning.exchange(true)) return false;
    // The previous run's thread must be joined before thread_ is reassigned, since assigning to a
    // joinable std::thread terminates the program.
    if (thread_.joinable()) thread_.join();
    stop_.store(0);
    running_.store(true);
    {
        MutexLock lock(mutex_);
        pending_ = Progress{};
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void GroupListDownload::Stop() {
    stop_.store(1);
    // Besides setting stop_, asks the engine's watchdog to cancel, so a read blocked on the server
    // returns instead of waiting for its time-out.
    if (Engine* engine = ProcessEngine()) engine->watchdog().CancelRequested();
    if (thread_.joinable()) thread_.join();
}

GroupListDownload::Progress GroupListDownload::Take() {
    MutexLock lock(mutex_);
    // Names and flags are handed over and reset, but count is carried into the fresh Progress, so
    // it stays the running total across Takes.
    Progress taken = std::move(pending_);
    pending_ = Progress{};
    pending_.count = taken.count;
    return taken;
}

void GroupListDownload::Run() {
    tCurrent = this;
    received_ = 0;
    const std::string error = Fetch();
    tCurrent = nullptr;
    bool complete = false;
    // fd_ is open only if at least one name arrived, so a run that received nothing never touches
    // the existing list.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        // Only a list the server ended properly replaces the previous one.
        complete = error.empty() && stop_.load() == 0 &&
                   std::rename(partPath_.c_str(), listPath_.c_str()) == 0;
        // A part file from a failed, stopped or unrenamed run is removed.
        if (!complete) ::unlink(partPath_.c_str());
    }
    {
        MutexLock lock(mutex_);
        pending_.finished = true;
        pending_.complete = complete;
        pending_.error = error;
    }
    // Both flags drop only after the outcome is published, so once running() reads false the next
    // Take carries finished.
    running_.store(false);
    gDownloadRunning.store(false);
}

// Empty when the server sent its whole list; otherwise what to tell the user (nothing when the
// download was stopped on purpose).
std::string GroupListDownload::Fetch() {
    ServerEntry* server = nullptr;
    Engine* engine = ProcessEngine();
    // Without the process engine or server 0 there is nothing to fetch.
    if (engine == nullptr || DE_GetServer(0, &server) != 0) return "No news server is configured.";
    try {
        // Stop must not wait for a silent server's read time-out.
        ScopedReadCancel stopEndsWaits(engine->watchdog(), stop_, 1);
        const int result = DE_DownloadGroups(server->host.c_str(), &LineFunction);
        // A nonzero result caused by Stop falls through to the empty return, so a stop on purpose
        // shows no message.
        if (result != 0 && stop_.load() == 0) return UnavailableText();
    } catch (const TlsSession::Fail& refused) {
        return TlsRefusalText(*server, refused);
    } catch (...) {
        return GroupListError(std::current_exception());
    }
    return {};
}

int GroupListDownload::LineFunction(const char* line) {
    // With no download on this thread the callback returns -1, the value Line uses to end a
    // download.
    return tCurrent == nullptr ? -1 : tCurrent->Line(line);
}

int GroupListDownload::Line(const char* line) {
    if (stop_.load() != 0) return -1;
    if (line == nullptr) return 0;  // the end of the list: Run puts the file in place
    // The part file is created, truncating any leftover, only when the first name arrives, and
    // listStarted tells the dialog to drop its old lines.
    if (fd_ < 0) {
        fd_ = ::open(partPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) return -1;
        MutexLock lock(mutex_);
        pending_.listStarted = true;
    }
    // Only the text before the first space is kept: "alt.test 12 1 y" gives "alt.test".
    const char* blank = std::strchr(line, ' ');
    std::string name(line,
                     blank != nullptr ? static_cast<size_t>(blank - line) : std::strlen(line));
    if (!WriteLine(fd_, name)) return -1;
    ++received_;
    MutexLock lock(mutex_);
    pending_.names.push_back(std::move(name));
    // received_ belongs to the worker; copying it into pending_ under the lock lets Take report
    // the total.
    pending_.count = received_;
    return 0;
}

}  // namespace gw
