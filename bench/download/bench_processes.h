// Processes of the whole-program download benchmarks: the tools they start (gw-newsd,
// gw-postenc) and the end of a run that cannot go on.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gw::bench {

// Prints "<program>: <what>" and ends the benchmark with exit code 2.
[[noreturn]] void Fail(const std::string& what);

// Starts args[0] with these arguments; ends the benchmark when it cannot.
pid_t Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions);

// Waits for the process and returns its exit code (-1 when a signal ended it); its resource
// use goes to `usage` when given.
int WaitExit(pid_t pid, rusage* usage = nullptr);

// Starts gw-newsd on the spool, with its extra arguments, and reads the port it prints.
pid_t StartNewsServer(const std::filesystem::path& spool, uint16_t& port,
                      const std::vector<std::string>& extra = {});

// Ends a server started by StartNewsServer and waits for it.
void StopNewsServer(pid_t pid);

}  // namespace gw::bench
