// The gw-newsd command, and the server read by Python's standard NNTP client.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "child_process.h"
#include "line_client.h"
#include "temp_dir.h"
#include "test_spool.h"
#include "tools/newsserver/news_server.h"
#include "tools/postenc/posts.h"

namespace {

using namespace std::chrono_literals;
using gw::test::ChildProcess;
using gw::test::LineClient;

// Upper bound for every wait on the child process: its port line, its replies and its exit.
constexpr auto kBound = 30s;
constexpr const char* kPassword = "pa ss-word";

// Each test gets its own temporary directory holding a fresh spool and a password file, so no run
// sees another's files.
class GwNewsd : public ::testing::Test {
  protected:
    void SetUp() override {
        gw::test::WriteTestSpool(spool_);
        gw::test::WriteFile(password_file_, std::string(kPassword) + "\n");
        // Limits the password file to its owner, the mode such a file is kept at.
        chmod(password_file_.c_str(), 0600);
    }

    // Puts the binary and "--spool <dir>" in front, so each test lists only the options it is
    // about; `args` is taken by value so it can be changed in place.
    std::vector<std::string> Command(std::vector<std::string> args) {
        args.insert(args.begin(), {GW_NEWSD_PATH, "--spool", spool_.string()});
        return args;
    }

    gw::test::TempDir dir_;
    // dir_ is declared first, so it exists before these two paths are built from it.
    std::filesystem::path spool_ = dir_ / "spool";
    std::filesystem::path password_file_ = dir_ / "password";
};

TEST_F(GwNewsd, ServesWithAccountAndFaultsUntilSignalled) {
    // The whole run is repeated once per stop signal, each time with a new child on a new port, so
    // both signals are shown to stop the server cleanly.
    for (int stop_signal : {SIGTERM, SIGINT}) {
        // One child with every fault at once: an account, article 4 missing, the range of alt.test
        // inverted, greeting 201, a fixed GROUP reply for alt.fixed, an endless listing there and
        // an endless article 5.
        ChildProcess newsd(
            Command({"--port", "0", "--user", "ann", "--password-file", password_file_.string(),
                     "--missing", "alt.test:4", "--invert-range", "alt.test", "--greeting", "201",
                     "--group-reply", "alt.fixed:211 1 9 x", "--endless-listing", "alt.fixed",
                     "--endless-article", "alt.test:5"}));
        // With "--port 0" the system picks the port, and the child prints it as its first line of
        // output; without it there is nothing to connect to, so the test stops here.
        std::optional<std::string> port = newsd.ReadOutputLine(kBound);
        ASSERT_TRUE(port) << newsd.errors();
        {
            LineClient client(static_cast<uint16_t>(std::stoi(*port)));
            EXPECT_TRUE(client.ReadLine().value_or("").starts_with("201 "));
            EXPECT_TRUE(client.Command("AUTHINFO USER ann").starts_with("381 "));
            EXPECT_TRUE(
                client.Command(std::string("AUTHINFO PASS ") + kPassword).starts_with("281 "));
            // Inverted range: the plain reply "211 3 3 5" comes back with low and high swapped as
            // "3 5 3".
            EXPECT_EQ(client.Command("GROUP alt.test"), "211 3 5 3 alt.test");
            EXPECT_TRUE(client.Command("ARTICLE 4").starts_with("423 "));
            EXPECT_TRUE(client.Command("QUIT").starts_with("205 "));
        }
        {
            // Each endless session gets its own client, closed at the end of its block, so the
            // child's never-ending output is ended by the client going away.
            LineClient endless(static_cast<uint16_t>(std::stoi(*port)));
            endless.ReadLine();
            endless.Command("AUTHINFO USER ann");
            endless.Command(std::string("AUTHINFO PASS ") + kPassword);
            EXPECT_EQ(endless.Command("GROUP alt.fixed"), "211 1 9 x");
            // Only the first line of the endless XHDR listing is read; the rest is left unread
            // until the close.
            endless.Command("XHDR Subject 9-9");
            EXPECT_EQ(endless.ReadLine(), "9 endless listing line 0 (1/2)");
        }
        {
            LineClient endless(static_cast<uint16_t>(std::stoi(*port)));
            endless.ReadLine();
            endless.Command("AUTHINFO USER ann");
            endless.Command(std::string("AUTHINFO PASS ") + kPassword);
            endless.Command("GROUP alt.test");
            // Article 5 never ends: its "body five" line keeps coming, so two reads both return
            // it.
            EXPECT_TRUE(endless.Command("BODY 5").starts_with("222 5 "));
            EXPECT_EQ(endless.ReadLine(), "body five");
            EXPECT_EQ(endless.ReadLine(), "body five");
        }
        newsd.Signal(stop_signal);
        // Exit status 0 after the signal shows a clean stop rather than death by the signal.
        EXPECT_EQ(newsd.Wait(kBound), 0) << newsd.errors();
        EXPECT_NE(newsd.errors().find("connection 1 from 127.0.0.1:"), std::string::npos)
            << newsd.errors();
        // The first client sent five commands (AUTHINFO USER, AUTHINFO PASS, GROUP, ARTICLE,
        // QUIT); the greeting is not counted.
        EXPECT_NE(newsd.errors().find(": 5 commands"), std::string::npos) << newsd.errors();
        EXPECT_EQ(newsd.errors().find("pa ss"), std::string::npos);
    }
}

// Each bad argument list must end in exit status 2 with the usage text; the comments name what is
// wrong with the entries whose fault is not plain.
TEST_F(GwNewsd, RefusesBadArguments) {
    const std::vector<std::vector<std::string>> bad = {
        {"--user", "ann"},          // no password file
        {"--password", kPassword},  // never on the command line
        {"--port", "70000"},
        {"--missing", "alt.test"},
        {"--cut", "alt.test:3"},
        {"--delay-ms", "soon"},
        {"--group-reply", "alt.test"},
        {"--endless-article", "alt.test"},
        {"--reply-delay-ms", "60001"},
        {"--rate-limit", "fast"},
    };
    for (const auto& args : bad) {
        std::string output;
        // Command adds "--spool" to each entry, so the only fault is the one listed.
        EXPECT_EQ(gw::test::RunToEnd(Command(args), kBound, &output), 2) << output;
        EXPECT_NE(output.find("Usage: gw-newsd"), std::string::npos) << output;
    }
    std::string output;
    // Without "--spool" (Command is not used here) the arguments are also refused with status 2.
    EXPECT_EQ(gw::test::RunToEnd({GW_NEWSD_PATH, "--port", "0"}, kBound, &output), 2);
    // A password file that cannot be read gives status 1 with "cannot read", set apart from the
    // usage error's 2.
    EXPECT_EQ(gw::test::RunToEnd(
                  Command({"--user", "ann", "--password-file", (dir_ / "missing").string()}),
                  kBound, &output),
              1);
    EXPECT_NE(output.find("cannot read"), std::string::npos) << output;
}

// The far-server options reach the server. Lower bounds only: load can make a reply slower,
// never faster. The greeting waits out the delay; the replies after it (76 bytes) take at least
// 76 bytes, less two slices, at the cap.
TEST_F(GwNewsd, FarServerOptionsDelayAndCapTheReplies) {
    // A 300 ms delay before each reply and a cap of 200 bytes per second.
    ChildProcess newsd(Command({"--reply-delay-ms", "300", "--rate-limit", "200"}));
    std::optional<std::string> port = newsd.ReadOutputLine(kBound);
    ASSERT_TRUE(port) << newsd.errors();
    // Taken before the client connects, so the measured wait covers the whole greeting delay.
    const auto connected = std::chrono::steady_clock::now();
    LineClient client(static_cast<uint16_t>(std::stoi(*port)));
    EXPECT_TRUE(client.ReadLine().value_or("").starts_with("200 "));
    const auto greeted = std::chrono::steady_clock::now();
    EXPECT_GE(greeted - connected, 300ms);
    // Three commands pipelined in one send; the replies together are 76 bytes (20 + 33 + 11 + 3 +
    // 9).
    client.Send("GROUP alt.test\r\nBODY 4\r\nQUIT\r\n");
    EXPECT_EQ(client.ReadToEnd(),
              "211 3 3 5 alt.test\r\n222 4 <m4@example.invalid> body\r\nbody four\r\n.\r\n"
              "205 Bye\r\n");
    // (76 − 4) × 1000 ms / 200 = 360 ms as the least time the capped replies can take.
    EXPECT_GE(std::chrono::steady_clock::now() - greeted, (76 - 2 * 2) * 1000ms / 200);
    newsd.Signal(SIGTERM);
    EXPECT_EQ(newsd.Wait(kBound), 0) << newsd.errors();
}

// Python's nntplib, an NNTP client this project did not write, reads every group and article
// (logging in first) and compares each answer with the spool files.
TEST(StandardClient, NntplibReadsTheWholeSpool) {
    // The test depends on the system's python3 and is skipped without it.
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 not installed";
    gw::test::TempDir dir;
    std::filesystem::path spool = dir / "spool";
    gw::test::WriteTestSpool(spool);
    // Adds a three-part uuencoded post in alt.binaries.test, the third group the expected line
    // names.
    gw::postenc::Spool writer(spool);
    gw::postenc::PostOptions options;
    options.group = "alt.binaries.test";
    gw::postenc::AddToSpool(
        writer, options.group,
        gw::postenc::UuencodedPost({"pic.jpg", std::string(5000, '.')}, 3, options));
    gw::test::WriteFile(dir / "password", "secret\n");

    // The server runs in this process instead of as the gw-newsd binary, with an account the
    // script logs into.
    gw::testnews::NewsServer server(spool);
    server.RequireAccount("reader", "secret");
    server.Start();
    std::string output;
    // Given 60 s rather than kBound, since the script reads every article of the spool.
    int status = gw::test::RunToEnd(
        {"/usr/bin/python3", GW_TOOLS_TEST_DIR "/nntplib_reader.py", std::to_string(server.port()),
         spool.string(), "reader", (dir / "password").string()},
        60s, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("spool read completely: alt.binaries.test, alt.empty, alt.test"),
              std::string::npos)
        << output;
}

}  // namespace
