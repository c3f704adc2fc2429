// Servers that send what no server should: the engine reads on, ends its run, and stays within
// its buffers (run under the sanitizers).
#include <gtest/gtest.h>

#include <random>

#include "engine/engine.h"
#include "engine_fixture.h"
#include "scripted_server.h"

namespace gw::test {
namespace {

using Lines = std::vector<std::string>;
using Reply = ScriptedServer::Reply;

// 100 KiB, far longer than any ordinary greeting, reply or listing line.
constexpr size_t kHugeLine = 100 * 1024;

class BadInputTest : public EngineTest {};

// Registers the scripted server and queues alt.one once for each group.
void RunAgainst(ScriptedServer& server, int groups = 1) {
    AddLocalServer(server.port());
    for (int i = 0; i < groups; ++i) DE_AddGroup("alt.one");
}

TEST_F(BadInputTest, HugeSubjectLineIsTakenInPieces) {
    // The first piece starts a pending post; the others hold no blank, so no subject.
    std::string huge = "1 HUGE (1/2) " + std::string(kHugeLine, 'A') + "\r\n";
    ScriptedServer server("200 hi\r\n", OneGroupListing(huge + "2 B (1/2) Y\r\n3 B (2/2) Y\r\n"));
    RunAgainst(server);
    JobCollector jobs;
    RunEngine();
    // Only B makes a job; the pieces of the huge line join nothing.
    EXPECT_EQ(jobs.Jobs(), Lines{"0 alt.one B (1/2) Y [1@2 2@3]"});
    // One subject for the first piece of the huge line and two for B.
    EXPECT_EQ(events.Lines("subject ").size(), 3u);
    EXPECT_EQ(events.Lines().back(), "stopped");
}

TEST_F(BadInputTest, HugeRepliesAndGreetingEndTheRun) {
    std::string junk(kHugeLine, 'x');
    ScriptedServer server("200 " + junk + "\r\n", [&junk](const std::string& command) {
        if (command.rfind("XHDR", 0) == 0) return Reply{"221 " + junk + "\r\n1 " + junk + "\r\n"};
        return Reply{"211 1 1 1 " + junk + "\r\n"};
    });
    RunAgainst(server, 3);
    JobCollector jobs;
    RunEngine();
    EXPECT_EQ(events.Lines().back(), "stopped");
    // One connection for each queued group, even though each reply was junk.
    EXPECT_EQ(server.Connections(), 3);
}

TEST_F(BadInputTest, ArticleNumbersBeyond32BitsAreCarriedWhole) {
    ScriptedServer server("200 hi\r\n", OneGroupListing("18446744073709551615 x (1/2) a\r\n"
                                                        "4294967296 x (2/2) a\r\n"));
    RunAgainst(server);
    JobCollector jobs;
    RunEngine();
    // 2^64 - 1 and 2^32 pass through unchanged, not cut to 32 bits.
    EXPECT_EQ(events.Lines("subject "), (Lines{"subject 1-9 18446744073709551615 X (1/2) A",
                                               "subject 1-9 4294967296 X (2/2) A"}));
    EXPECT_EQ(jobs.Jobs(), Lines{"0 alt.one X (1/2) A [1@18446744073709551615 2@4294967296]"});
}

// A listing line whose article number is not a plain decimal number within 64 bits would fetch
// some other article: it ends the listing of its group, reported.
TEST_F(BadInputTest, UnreadableArticleNumbersEndTheListingOfTheGroup) {
    // A negative number, digits followed by junk, no leading digit, 2^64, and hex.
    for (const char* number : {"-5", "17x", "..15", "18446744073709551616", "0x10"}) {
        ResetEngine();
        ScriptedServer server("200 hi\r\n", OneGroupListing("1 before\r\n" + std::string(number) +
                                                            " bad\r\n3 after\r\n"));
        RunAgainst(server);
        JobCollector jobs;
        RunEngine();
        // Only the line before the bad one is listed; "3 after" is never reached.
        EXPECT_EQ(events.Lines("subject "), Lines{"subject 1-9 1 BEFORE"}) << number;
        EXPECT_EQ(events.Lines("error "),
                  Lines{"error 3 alt.one - listing line without a readable article number"})
            << number;
    }
}

TEST_F(BadInputTest, SubjectsOfBracketsAndDigits) {
    // A fixed seed gives the same listing on every run.
    std::mt19937 random(7);
    const std::string soup = "([{}])/0123456789 ";
    std::string listing;
    for (int line = 0; line < 400; ++line) {
        // Every tenth line is up to 600 characters long, the others up to 40, and none is empty.
        size_t length = 1 + random() % (line % 10 == 0 ? 600 : 40);
        std::string subject;
        for (size_t i = 0; i < length; ++i) subject += soup[random() % soup.size()];
        listing += std::to_string(line + 1) + " " + subject + "\r\n";
    }
    ScriptedServer server("200 hi\r\n", OneGroupListing(listing, 400));
    RunAgainst(server);
    JobCollector jobs;
    RunEngine();
    EXPECT_EQ(events.Lines("subject ").size(), 400u);
    EXPECT_EQ(events.Lines().back(), "stopped");
}

TEST_F(BadInputTest, RepliesWithoutNumbers) {
    ScriptedServer server("200 hi\r\n",
                          [](const std::string&) { return Reply{"no numbers here\r\n"}; });
    RunAgainst(server, 2);
    RunEngine();
    // One error for each of the two groups.
    EXPECT_EQ(events.Lines("error "), (Lines{"error 3 alt.one", "error 3 alt.one"}));

    // A greeting without a number is no greeting.
    ResetEngine();
    // The greeting "hello" has no number, although every later reply would be fine.
    ScriptedServer silent("hello\r\n", [](const std::string&) { return Reply{"200 ok\r\n"}; });
    RunAgainst(silent);
    RunEngine();
    EXPECT_EQ(events.Lines("error ").size(), 10u);
    EXPECT_EQ(events.Lines("error ").front(), "error 0 Server: 127.0.0.1 Closed Connection");
}

}  // namespace
}  // namespace gw::test
