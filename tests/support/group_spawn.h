// Starts a program for a test in a process group of its own, so that killing the group also
// ends the helpers it forks: standard input from /dev/null, standard output and error appended
// to a log file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace gw::test {

// Starts argv[0] (a path) and returns its pid, which is also its process group. Each pair of
// `descriptors` hands our descriptor `first` to the program as its descriptor `second` (every
// `first` must be above every `second`). Throws std::runtime_error when it cannot start.
pid_t SpawnInGroup(const std::vector<std::string>& argv, const std::filesystem::path& log,
                   const std::vector<std::pair<int, int>>& descriptors = {});

}  // namespace gw::test
