/*
 * Starts a program with posix_spawn and captures its standard output and error through two pipes,
 * read into output_ and errors_. ReadOutputLine hands out finished lines from output_ using
 * output_read_ as a cursor, so output() still returns the whole text. Wait first drains both pipes
 * to end of file, then polls waitpid within what remains of the bound, and caches the status in
 * status_. Signal and the destructor act only while status_ is empty. RunProgram and RunToEnd wrap
 * one start-and-wait for callers that only need the result.
 */
#include "child_process.h"
#include "wait_until.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because a negative timeout makes poll wait forever; a deadline 3 ms in the past
// gives 0, so poll returns at once.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Appends what is ready on fd; false at end of file.
bool ReadSome(int fd, std::string& into) {
    char buffer[4096];
    // One read of at most 4096 bytes; both end of file (0) and an error (-1) return false.
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<size_t>(n));
    return n > 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the read ends out of the child; dup2 onto 1 and 2 gives the child copies
    // without the flag.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    std::vector<char*> args;
    // posix_spawn takes char* const[]; the strings in argv outlive the call.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] must be a path.
    int error = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or reads never see end of file and Drain runs out its
    // bound.
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    // A set status_ means the child is already reaped, so its pid may belong to another process by
    // now.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

// Reads both pipes until both are at end of file; false when the bound came first.
bool ChildProcess::Drain(std::chrono::milliseconds bound) {
    auto deadline = Clock::now() + bound;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        // poll ignores entries whose descriptor is -1, so a stream at end of file drops out while
        // the array keeps its shape.
        pollfd fds[2] = {{out_open ? out_fd_ : -1, POLLIN, 0},
                         {err_open ? err_fd_ : -1, POLLIN, 0}};
        // On timeout or poll error whatever was read so far stays in output_ and errors_.
        if (poll(fds, 2, RemainingMs(deadline)) <= 0) return false;
        // POLLHUP also sets revents; the read then returns 0 and marks the stream closed.
        if (fds[0].revents != 0) out_open = ReadSome(out_fd_, output_);
        if (fds[1].revents != 0) err_open = ReadSome(err_fd_, errors_);
    }
    return true;
}

std::optional<std::string> ChildProcess::ReadOutputLine(std::chrono::milliseconds bound) {
    auto deadline = Clock::now() + bound;
    for (;;) {
        // With "a\nb" buffered and output_read_ 0, this returns "a" and sets output_read_ to 2;
        // the next call finds no newline and reads more.
        size_t end = output_.find('\n', output_read_);
        if (end != std::string::npos) {
            std::string line = output_.substr(output_read_, end - output_read_);
            output_read_ = end + 1;
            return line;
        }
        pollfd fd{out_fd_, POLLIN, 0};
        // A last line with no line end is never returned.
        if (poll(&fd, 1, RemainingMs(deadline)) <= 0 || !ReadSome(out_fd_, output_)) return {};
    }
}

void ChildProcess::Signal(int signal_number) {
    if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds bound) {
    if (status_) return status_;
    auto deadline = Clock::now() + bound;
    // Draining first keeps a child from blocking on a full pipe while this side waits for it to
    // exit.
    if (!Drain(bound)) return {};
    int status = 0;
    // Only the time left after draining bounds the reaping.
    if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) != 0; }, deadline - Clock::now())) {
        return {};
    }
    // A child killed by SIGKILL (9) reports 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds bound) {
    ChildProcess child(argv);
    const std::optional<int> status = child.Wait(bound);
    // Output is copied out before the child's destructor kills a child that did not finish.
    return {status.value_or(-1), child.output(), child.errors()};
}

int RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
             std::string* output) {
    ProgramResult result = RunProgram(argv, bound);
    // Standard output comes first, then standard error, not interleaved.
    if (output) *output = result.out + result.err;
    return result.status;
}

}  // namespace gw::test
