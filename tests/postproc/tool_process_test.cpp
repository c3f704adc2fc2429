/*
 * Tests RunTool, which starts a program in a given directory, passes each line of its stdout and
 * stderr to a callback, and reports how the program ended. RunShell wraps RunTool around sh -c and
 * collects the lines. The cases cover line splitting, exit status and signals, a program or
 * directory that cannot be used, a stop flag set from another thread, and the bound on line
 * length. The stop case requires the whole process group to be killed and the shell to be reaped.
 */
#include "postproc/tool_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "wait_until.h"

namespace gw {
namespace {

struct ShellRun {
    ToolResult result;
    std::vector<std::string> lines;
};

ShellRun RunShell(const std::string& script, const std::string& directory = "") {
    ShellRun run;
    std::atomic<bool> stop{false};
    run.result = RunTool(
        {{"sh", "-c", script}, directory},
        [&](std::string_view line) { run.lines.emplace_back(line); }, stop);
    return run;
}

TEST(ToolProcess, LinesOfBothStreamsEndAtNewlineAndCarriageReturn) {
    test::TempDir dir;
    ShellRun run =
        RunShell("printf 'a\\rb\\nc\\r\\n\\n'; printf 'err\\n' >&2; pwd; printf last", dir.path());
    ASSERT_EQ(run.result.ending, ToolResult::Ending::kExited);
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"a", "b", "c", "err", dir.path().string(), "last"}));
}

TEST(ToolProcess, ReportsHowTheProgramEnded) {
    struct Case {
        const char* script;
        ToolResult::Ending ending;
        int exitStatus;
        int signalNumber;
    };
    for (const Case& c : {Case{"exit 0", ToolResult::Ending::kExited, 0, 0},
                          Case{"exit 4", ToolResult::Ending::kExited, 4, 0},
                          Case{"kill -TERM $$", ToolResult::Ending::kSignaled, 0, SIGTERM}}) {
        SCOPED_TRACE(c.script);
        const ToolResult result = RunShell(c.script).result;
        EXPECT_EQ(result.ending, c.ending);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.signalNumber, c.signalNumber);
    }
}

TEST(ToolProcess, AProgramThatCannotStartSaysWhich) {
    std::atomic<bool> stop{false};
    ToolResult missing = RunTool({{"gw-no-such-tool"}, ""}, nullptr, stop);
    EXPECT_EQ(missing.ending, ToolResult::Ending::kNotFound);
    EXPECT_NE(missing.error.find("gw-no-such-tool"), std::string::npos) << missing.error;

    // The program exists but the directory does not, which counts as kNotStarted rather than
    // kNotFound.
    ToolResult noDirectory = RunTool({{"true"}, "/nonexistent/gw"}, nullptr, stop);
    EXPECT_EQ(noDirectory.ending, ToolResult::Ending::kNotStarted);
    EXPECT_NE(noDirectory.error.find("cannot start true in /nonexistent/gw"), std::string::npos)
        << noDirectory.error;
}

// Whether the process has ended: gone, or a zombie waiting for whoever adopted it.
bool Ended(pid_t pid) {
    // The state letter follows the last ')', since the command name inside the parentheses may
    // itself hold ')'; a text with no ')' at all is taken as ended.
    const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    return name_end == std::string::npos || stat.compare(name_end, 4, ") Z ") == 0;
}

TEST(ToolProcess, StopFromAnotherThreadKillsTheWholeGroup) {
    std::atomic<bool> stop{false};
    pid_t shell = 0, sleeper = 0;
    std::thread stopper;
    // The shell's child holds the pipe too: only killing the group ends the output.
    const ToolResult result = RunTool(
        {{"sh", "-c", "sleep 300 & echo $$ $!; wait"}, ""},
        [&](std::string_view line) {
            // The shell prints its own pid and its background child's pid; stop is then set from a
            // separate thread, as another thread would set it.
            std::sscanf(std::string(line).c_str(), "%d %d", &shell, &sleeper);
            stopper = std::thread([&] { stop = true; });
        },
        stop);
    stopper.join();
    EXPECT_EQ(result.ending, ToolResult::Ending::kStopped);
    ASSERT_GT(shell, 0);
    ASSERT_GT(sleeper, 0);
    // The shell was reaped: this process has no child left, not even a zombie.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // The sleeper outlives the shell only as an orphan, so it may stay a zombie of whoever adopted
    // it; Ended accepts that.
    EXPECT_TRUE(test::WaitUntil([&] { return Ended(sleeper); }, std::chrono::seconds(30)))
        << "the shell's child is still running";
}

TEST(ToolProcess, AnEndlessLineIsCutAtTheBound) {
    ShellRun run = RunShell("head -c 1000000 /dev/zero | tr '\\0' a; echo; echo end");
    ASSERT_EQ(run.result.ending, ToolResult::Ending::kExited);
    ASSERT_EQ(run.lines.size(), 2u);
    // The 1,000,000-byte line arrives as a single line cut to kMaxToolLineBytes, and the rest up
    // to its newline is dropped, so only 2 lines come through.
    EXPECT_EQ(run.lines[0], std::string(kMaxToolLineBytes, 'a'));
    EXPECT_EQ(run.lines[1], "end");
}

}  // namespace
}  // namespace gw
