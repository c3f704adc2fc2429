/*
 * Starts `argv[0]`, looked up in PATH, with posix_spawnp in `directory`, with stdin read from
 * /dev/null and stdout and stderr written there, then waits for it to end. The QuietRun it returns
 * records whether the program started and, after a normal exit, its status.
 */
#include "bench/postproc/quiet_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace gw::bench {

QuietRun RunQuietly(const std::vector<std::string>& argv, const std::string& directory) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // This must follow the stdout open, so that stderr becomes a copy of the /dev/null descriptor.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    QuietRun run;
    if (error != 0) return run;
    run.started = true;
    int status = 0;
    // A wait cut short by a signal is retried; any other error leaves exitStatus at -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return run;
    }
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    return run;
}

}  // namespace gw::bench
