#include "postproc/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace gw {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the stop flag.
constexpr int kStopCheckMs = 50;
// Once the program has ended, how long output is still read from a process it left behind
// holding the pipe, before that process group is killed.
constexpr auto kDrainAfterExit = std::chrono::seconds(2);

// The program's path: a name with a '/' as it is, else the first executable file of that name
// in a directory of PATH. Empty entries of PATH are passed over, so that nothing is ever run
// from the working directory by accident.
std::string FindInPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty()) continue;
        std::string candidate = std::string(dir) + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// Cuts the output into lines at "\n" and "\r"; a line reaching the bound is handed on there
// and the rest of it dropped.
class LineSplitter {
  public:
    explicit LineSplitter(const ToolLineHandler& onLine) : onLine_(onLine) {}

    void Feed(std::string_view bytes) {
        for (const char c : bytes) {
            if (c == '\n' || c == '\r') {
                Emit();
                cut_ = false;
            } else if (!cut_) {
                line_.push_back(c);
                if (line_.size() == kMaxToolLineBytes) {
                    Emit();
                    cut_ = true;
                }
            }
        }
    }
    // The last line when the output did not end with a line end.
    void Finish() { Emit(); }

  private:
    void Emit() {
        if (!line_.empty() && onLine_) onLine_(line_);
        line_.clear();
    }

    const ToolLineHandler& onLine_;
    std::string line_;
    bool cut_ = false;
};

// In the child between fork and exec: only async-signal-safe calls. Sends the errno of a failed
// step down `errorFd` (close-on-exec, so a successful exec sends nothing) and ends.
[[noreturn]] void StartChild(const char* program, char* const* args, const char* directory,
                             int outFd, int errorFd, pid_t parent) {
    // Its own group, so that a stop reaches whatever it starts; and killed with the thread that
    // runs it, so that a repair never goes on behind a process that was killed.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // No blocked signal is passed on, and a SIGPIPE this process ignores ends the child the
    // usual way.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fallback, nullptr);
    const int input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0 ||
        dup2(outFd, STDERR_FILENO) < 0 || (directory != nullptr && chdir(directory) != 0)) {
        const int error = errno;
        (void)!write(errorFd, &error, sizeof error);
        _exit(127);
    }
    execve(program, args, environ);
    const int error = errno;
    (void)!write(errorFd, &error, sizeof error);
    _exit(127);
}

// Starts the program, its output and errors into `outFd`, nothing on its input; the error
// number of the start, 0 when it started.
int Spawn(const std::string& program, const ToolCommand& command, int outFd, pid_t& pid) {
    std::vector<char*> args;
    for (const std::string& arg : command.argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const char* directory =
        command.workingDirectory.empty() ? nullptr : command.workingDirectory.c_str();
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) return errno;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) StartChild(program.c_str(), args.data(), directory, outFd, errors[1], parent);
    const int forkError = pid < 0 ? errno : 0;
    close(errors[1]);
    int error = forkError;
    if (pid > 0) {
        ssize_t got = 0;
        while ((got = read(errors[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (got != static_cast<ssize_t>(sizeof error)) {
            error = 0;
        } else {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    close(errors[0]);
    return error;
}

// The child's status once it has ended, without blocking.
std::optional<int> Reaped(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    return {};
}

// Kills the child's group and reaps the child: after SIGKILL the wait cannot last.
void KillGroup(pid_t pid, bool reaped) {
    killpg(pid, SIGKILL);
    if (reaped) return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

ToolResult Ended(int status) {
    ToolResult result;
    if (WIFEXITED(status)) {
        result.ending = ToolResult::Ending::kExited;
        result.exitStatus = WEXITSTATUS(status);
    } else {
        result.ending = ToolResult::Ending::kSignaled;
        result.signalNumber = WTERMSIG(status);
    }
    return result;
}

// Reads the output until its end (or a while after the child's end), then waits for the child;
// the stop flag is looked at every kStopCheckMs throughout.
ToolResult Supervise(pid_t pid, int outFd, const ToolLineHandler& onLine,
                     const std::atomic<bool>& stop) {
    LineSplitter lines(onLine);
    std::optional<int> status;
    Clock::time_point drainDeadline;
    bool outputOpen = true;
    while (outputOpen || !status) {
        if (stop.load()) {
            KillGroup(pid, status.has_value());
            ToolResult stopped;
            stopped.ending = ToolResult::Ending::kStopped;
            return stopped;
        }
        if (outputOpen) {
            pollfd ready{outFd, POLLIN, 0};
            if (poll(&ready, 1, kStopCheckMs) > 0) {
                char buffer[4096];
                const ssize_t got = read(outFd, buffer, sizeof buffer);
                if (got > 0) {
                    lines.Feed(std::string_view(buffer, static_cast<size_t>(got)));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    outputOpen = false;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
        }
        if (!status) {
            status = Reaped(pid);
            if (status) drainDeadline = Clock::now() + kDrainAfterExit;
        } else if (outputOpen && Clock::now() >= drainDeadline) {
            killpg(pid, SIGKILL);
            outputOpen = false;
        }
    }
    lines.Finish();
    return Ended(*status);
}

}  // namespace

ToolResult RunTool(const ToolCommand& command, const ToolLineHandler& onLine,
                   const std::atomic<bool>& stop) {
    ToolResult result;
    if (command.argv.empty()) {
        result.error = "no program named";
        return result;
    }
    const std::string& name = command.argv[0];
    const std::string program = FindInPath(name);
    if (program.empty()) {
        result.ending = ToolResult::Ending::kNotFound;
        result.error = name + " is not in any directory of PATH";
        return result;
    }
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) {
        result.error = "cannot start " + name + ": " + std::strerror(errno);
        return result;
    }
    pid_t pid = -1;
    const int error = Spawn(program, command, pipe[1], pid);
    close(pipe[1]);
    if (error != 0) {
        close(pipe[0]);
        const std::string where =
            command.workingDirectory.empty() ? "" : " in " + command.workingDirectory;
        result.error = "cannot start " + name + where + ": " + std::strerror(error);
        return result;
    }
    result = Supervise(pid, pipe[0], onLine, stop);
    close(pipe[0]);
    return result;
}

}  // namespace gw
