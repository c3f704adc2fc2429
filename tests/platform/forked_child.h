// Test helpers for work that must run in another process: a forked function, or a program with
// its output captured. Every wait is bounded; a child that outlives its bound is killed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace gw::test {

inline constexpr std::chrono::seconds kChildBound{90};

// The child's exit status, or -1 when it died by a signal or had to be killed.
inline int WaitForChild(pid_t pid, std::chrono::seconds bound = kChildBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Runs work() in a forked child, whose exit status is work's result.
template <typename Work>
pid_t ForkChild(Work work) {
    const pid_t pid = fork();
    if (pid == 0) _exit(work());
    return pid;
}

inline constexpr uid_t kNobody = 65534;
inline constexpr int kCannotDropPrivileges = 100;

// Runs work() in a child that cannot write files it lacks permission for: as root, the child
// first becomes nobody. work's result, or -1 when the child died or had to be killed.
template <typename Work>
int RunUnprivileged(Work work) {
    return WaitForChild(ForkChild([&] {
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            return kCannotDropPrivileges;
        }
        return work();
    }));
}

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs program with args, its standard output and error going to files in scratch.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& scratch) {
    const std::string outPath = (scratch / "stdout").string();
    const std::string errPath = (scratch / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ProgramResult result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        result.status = WaitForChild(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

}  // namespace gw::test
