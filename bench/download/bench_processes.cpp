/*
 * Starts, waits for and stops the benchmark's child processes, and ends the benchmark on any
 * failure. StartNewsServer returns the pid that StopNewsServer needs to terminate and reap
 * gw-newsd.
 */
#include "bench/download/bench_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace gw::bench {

void Fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(2);
}

pid_t Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn takes argv[0] as a path with no PATH search, and passes this process's
    // environment on.
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) {
        Fail("cannot start " + args[0]);
    }
    return pid;
}

int WaitExit(pid_t pid, rusage* usage) {
    int status = 0;
    rusage ignored{};
    while (wait4(pid, &status, 0, usage ? usage : &ignored) < 0) {
        if (errno != EINTR) Fail("wait4 failed");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t StartNewsServer(const std::filesystem::path& spool, uint16_t& port,
                      const std::vector<std::string>& extra) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) Fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // With port 0, the port is known only from the line the server prints.
    std::vector<std::string> args = {GW_NEWSD_PATH, "--spool", spool.string(), "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    const pid_t pid = Spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed so that read returns 0 instead of blocking if the server
    // exits without printing.
    close(pipe_fds[1]);
    char text[32] = {};
    size_t length = 0;
    // Reads one byte at a time so nothing past the first line is taken. At most 31 characters are
    // read, leaving room for the terminating zero.
    while (length + 1 < sizeof text) {
        const ssize_t got = read(pipe_fds[0], text + length, 1);
        if (got <= 0 || text[length] == '\n') break;
        ++length;
    }
    close(pipe_fds[0]);
    port = static_cast<uint16_t>(std::atoi(text));
    if (port == 0) Fail("gw-newsd printed no port");
    return pid;
}

void StopNewsServer(pid_t pid) {
    kill(pid, SIGTERM);
    WaitExit(pid);
}

}  // namespace gw::bench
