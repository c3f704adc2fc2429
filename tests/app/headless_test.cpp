// gleanwire --headless end to end, as a child process: a whole run against the test news server
// and the exit codes for runs that cannot start.
#include "app_run_fixture.h"
#include "child_process.h"

namespace gw::test {
namespace {

constexpr std::chrono::seconds kProgramBound{60};

ProgramResult RunGleanwire(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{GLEANWIRE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv, kProgramBound);
}

class Headless : public AppRun {};

TEST_F(Headless, RunsOnceAndLeavesTheFiles) {
    const std::string bytes = Bytes(30000, 81);
    PostUuencoded("headless.bin", bytes, 3);
    SetDword(kModeKey, "AUTOSTOP", 0);  // the headless run ends by itself all the same

    const ProgramResult result = RunGleanwire({"--headless"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadFile(GroupDirectory() / "headless.bin") == bytes);
    EXPECT_NE(result.out.find("Server: 127.0.0.1\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Group: alt.binaries.test\n"), std::string::npos);
    EXPECT_NE(result.out.find("headless.bin "), std::string::npos);
    EXPECT_EQ(result.out.find('\r'), std::string::npos) << "plain lines, not a bar";
    EXPECT_NE(result.out.find("Stopping Download Engine\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists("cache.old")) << "closed and purged on the way out";
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(Headless, WorkingFilesThatCannotBeOpenedAreToldOnceEach) {
    const std::string bytes = Bytes(9000, 83);
    PostUuencoded("unlogged.bin", bytes, 2);
    for (const char* file : {"cache", "sigfile.dat", "HEADERS.LOG"}) {
        std::filesystem::create_directory(file);
    }

    const ProgramResult result = RunGleanwire({"--headless"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadFile(GroupDirectory() / "unlogged.bin") == bytes);
    for (const char* told :
         {"Records cache ./cache cannot be opened: Is a directory; records are kept for this run "
          "only\n",
          "Signature file ./sigfile.dat cannot be opened: Is a directory; signatures are kept for "
          "this run only\n",
          "Header log ./HEADERS.LOG cannot be opened: Is a directory; header lines are not logged "
          "in this run\n"}) {
        EXPECT_EQ(Occurrences(result.out, told), 1u) << told << result.out;
    }
    // The way out cannot purge a directory either, and says so where a script sees it.
    EXPECT_NE(result.err.find("Database Purge: Records cache ./cache cannot be purged: ./cache: Is "
                              "a directory; the cache is left as it was\n"),
              std::string::npos)
        << result.err;
}

// The window comes from a module that the program loads only for it.
TEST_F(Headless, TheWindowLoadsItsModuleAndRunsOnceWithAutoStartAndAutoStop) {
    const std::string bytes = Bytes(20000, 82);
    PostUuencoded("window.bin", bytes, 2);
    SetDword(kModeKey, "AUTOSTART", 1);
    SetDword(kModeKey, "AUTOSTOP", 1);
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");

    const ProgramResult result = RunGleanwire({});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadFile(GroupDirectory() / "window.bin") == bytes);
}

TEST_F(AppTest, HeadlessWithoutServerOrGroupSaysSoAndFails) {
    const ProgramResult result = RunGleanwire({"--headless"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(" Need at Least one Server in INI file "), std::string::npos);
    EXPECT_NE(result.err.find("no news server or no newsgroup is configured"), std::string::npos);
}

TEST_F(AppTest, UnreadableSettingsAndBadUsageHaveTheirOwnCodes) {
    WriteFile(registry_, std::string(4096, 'x'));
    const ProgramResult unreadable = RunGleanwire({"--headless"});
    EXPECT_EQ(unreadable.status, 3);
    EXPECT_NE(unreadable.err.find("cannot read the settings"), std::string::npos);
    EXPECT_EQ(ReadFile(registry_), std::string(4096, 'x')) << "never changed";

    EXPECT_EQ(RunGleanwire({"--frobnicate"}).status, 2);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    const ProgramResult window = RunGleanwire({});
    EXPECT_EQ(window.status, 4);
    EXPECT_NE(window.err.find("use --headless"), std::string::npos);
}

}  // namespace
}  // namespace gw::test
