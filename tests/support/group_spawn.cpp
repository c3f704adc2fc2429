/*
 * Starts a program with posix_spawn, describing its descriptors and process group as spawn actions
 * and attributes. The actions run in order in the child: stdin, the log as stdout, stderr as a
 * copy of it, then the caller's pairs.
 */
#include "group_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace gw::test {

pid_t SpawnInGroup(const std::vector<std::string>& argv, const std::filesystem::path& log,
                   const std::vector<std::pair<int, int>>& descriptors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // These run after the standard ones; a `first` equal to an earlier `second` would already have
    // been replaced.
    for (const auto& [ours, theirs] : descriptors) {
        posix_spawn_file_actions_adddup2(&actions, ours, theirs);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's group id equal to its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path; the environment is inherited.
    const int error = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    // Both objects are released before a failure throws.
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

}  // namespace gw::test
