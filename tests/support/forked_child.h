// Test helpers for work that must run in a forked child of the test process (programs are run
// with child_process.h). Every wait is bounded; a child that outlives its bound is killed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "wait_until.h"

namespace gw::test {

inline constexpr std::chrono::seconds kChildBound{90};

// The child's exit status, or -1 when it died by a signal or had to be killed.
inline int WaitForChild(pid_t pid, std::chrono::seconds bound = kChildBound) {
    int status = 0;
    pid_t done = 0;
    if (WaitUntil([&] { return (done = waitpid(pid, &status, WNOHANG)) != 0; }, bound)) {
        return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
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

}  // namespace gw::test
