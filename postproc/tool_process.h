// Runs an outside program (par2, 7zz, unar) as a child process: started by argument vector,
// never through a shell, the program looked up in PATH, in a given working directory. Its
// standard output and error come through one pipe and are handed on line by line; a line ends
// at "\n" or "\r" (progress is redrawn with "\r"), and a line longer than kMaxToolLineBytes is
// cut there. Every wait is bounded or ends on the stop flag; the child is always reaped. The
// child is killed when this process is (so a repair never goes on behind a killed process to
// meet the same repair of the next start).
//
// No state is shared between calls: any thread may run tools, several at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

inline constexpr size_t kMaxToolLineBytes = 4096;

struct ToolCommand {
    std::vector<std::string> argv;  // argv[0]: a name looked up in PATH, or a path with a '/'
    std::string workingDirectory;
};

struct ToolResult {
    enum class Ending {
        kExited,      // exitStatus holds its status
        kSignaled,    // killed by signalNumber
        kStopped,     // the stop flag was set: its process group was killed
        kNotFound,    // argv[0] is in no directory of PATH
        kNotStarted,  // it could not be started: error says why
    };
    Ending ending = Ending::kNotStarted;
    int exitStatus = 0;
    int signalNumber = 0;
    std::string error;
};

// Each line of output without its line end; empty lines are not handed on.
using ToolLineHandler = std::function<void(std::string_view line)>;

// Runs the command to its end, or until `stop` is set (from any thread, or from onLine):
// then the child's whole process group is killed and the call returns promptly.
ToolResult RunTool(const ToolCommand& command, const ToolLineHandler& onLine,
                   const std::atomic<bool>& stop);

}  // namespace gw
