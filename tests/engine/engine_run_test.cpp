/*
 * Runs the whole engine against local news servers and checks, through recorded events, server
 * command logs and collected jobs, how a run behaves. It scans each group on each server in list
 * order, one connection per group. It also covers unreachable servers, missing or inverted groups,
 * refused, cut and endless listings, and stop and skip requests made from callbacks. Finally it
 * checks how subjects rejected or shortened by onSubject shape the assembled posts. Each test adds
 * servers and groups, installs hooks on the event log, runs until the stop event and then compares
 * the results.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/header_scan.h"
#include "engine/post_assembly.h"
#include "engine_fixture.h"
#include "news_site.h"
#include "scripted_server.h"

namespace gw::test {
namespace {

using Commands = std::vector<std::string>;

class EngineRunTest : public EngineTest {};

TEST_F(EngineRunTest, ScansEveryGroupOnEveryServer) {
    NewsSite first;  // requires a login
    first.Post("alt.one", {"pics (1/2) a.jpg", "single file", "pics (2/2) b.jpg"});
    first.Post("alt.two", {"cross (1/2) z", "old one", "old two", "docs [1/2] x"});
    first.server().RequireAccount("reader", "secret");
    NewsSite second;  // an account without a password: no login
    // The second site numbers alt.one from 100, so its one article makes the range 100-100.
    second.SetFirstNumber("alt.one", 100);
    second.Post("alt.one", {"cross (2/2) z"});
    second.Post("alt.two", {"docs [2/2] x"});
    AddLocalServer(first.Start(), "reader", "secret");
    // A user with a null password sends no AUTHINFO, as the second site's commands show.
    AddLocalServer(second.Start(), "reader", nullptr);
    DE_AddGroup("alt.one");
    DE_AddGroup("alt.two");
    // The front end narrows alt.two to its two newest articles.
    events.SetGroupHook([](const char* group, uint64_t* first, uint64_t* last) {
        // Applies only when more than two articles are listed: the first site's alt.two is 1-4, so
        // first becomes 3 and the XHDR asks for 3-4, while the second site's 1-1 stays whole. The
        // group event still reports the range as offered, 1-4.
        if (std::string(group) == "alt.two" && *last - *first > 1) *first = *last - 1;
    });
    JobCollector jobs;
    RunEngine();

    // Recorded commands mask the password.
    EXPECT_EQ(first.Commands(), (std::vector<Commands>{
                                    {"MODE READER", "AUTHINFO USER reader", "AUTHINFO PASS ****",
                                     "group alt.one", "XHDR Subject 1-3"},
                                    {"MODE READER", "AUTHINFO USER reader", "AUTHINFO PASS ****",
                                     "group alt.two", "XHDR Subject 3-4"},
                                }));
    EXPECT_EQ(second.Commands(), (std::vector<Commands>{
                                     {"MODE READER", "group alt.one", "XHDR Subject 100-100"},
                                     {"MODE READER", "group alt.two", "XHDR Subject 1-1"},
                                 }));
    std::vector<std::string> lines = events.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "started");
    EXPECT_EQ(lines.back(), "stopped");
    // One server event per connection: two groups on each of two servers give four.
    EXPECT_EQ(events.Lines("server "), (Commands{"server 127.0.0.1", "server 127.0.0.1",
                                                 "server 127.0.0.1", "server 127.0.0.1"}));
    EXPECT_EQ(events.Lines("group "), (Commands{"group alt.one 1-3", "group alt.two 1-4",
                                                "group alt.one 100-100", "group alt.two 1-1"}));
    // Subjects arrive upper-cased and tagged with the requested range; "OLD ONE", article 2 of
    // alt.two, never appears because the narrowed scan starts at 3.
    EXPECT_EQ(events.Lines("subject "),
              (Commands{"subject 1-3 1 PICS (1/2) A.JPG", "subject 1-3 2 SINGLE FILE",
                        "subject 1-3 3 PICS (2/2) B.JPG", "subject 3-4 3 OLD TWO",
                        "subject 3-4 4 DOCS [1/2] X", "subject 100-100 100 CROSS (2/2) Z",
                        "subject 1-1 1 DOCS [2/2] X"}));
    // AUTHINFO never reaches onDetail; every other command does.
    EXPECT_EQ(events.Lines("detail "),
              (Commands{"detail MODE READER -> 200 Reader mode",
                        "detail XHDR Subject 1-3 -> 221 Subject fields follow",
                        "detail MODE READER -> 200 Reader mode",
                        "detail XHDR Subject 3-4 -> 221 Subject fields follow",
                        "detail MODE READER -> 200 Reader mode",
                        "detail XHDR Subject 100-100 -> 221 Subject fields follow",
                        "detail MODE READER -> 200 Reader mode",
                        "detail XHDR Subject 1-1 -> 221 Subject fields follow"}));
    EXPECT_TRUE(events.Lines("error ").empty());
    // "cross (1/2)" was in the part of alt.two that the front end left out, so its second part
    // stays pending; a post takes the server and group of the scan that completed it.
    EXPECT_EQ(jobs.Jobs(),
              (Commands{"0 alt.one SINGLE FILE [1@2]", "0 alt.one PICS (1/2) A.JPG [1@1 2@3]",
                        "0 alt.two OLD TWO [1@3]", "1 alt.two DOCS [1/2] X [1@4 2@1]"}));
}

// Two engines run at once, each over its own lists, pending posts and queue: neither sees the
// other's servers, groups, events or posts.
TEST_F(EngineRunTest, TwoEnginesRunAtOnceEachOnItsOwn) {
    NewsSite mine;
    mine.Post("alt.one", {"mine (1/2) a", "mine (2/2) a"});
    NewsSite theirs;
    theirs.Post("alt.two", {"theirs (1/2) b", "theirs (2/2) b", "left (1/2) c"});
    AddLocalServer(mine.Start());
    DE_AddGroup("alt.one");
    // Built directly rather than as the process engine, so the DE_ calls and RunEngine reach only
    // the fixture's engine.
    Engine other(nullptr, EngineTiming{std::chrono::milliseconds(1), std::chrono::milliseconds(5),
                                       std::chrono::milliseconds(5), std::chrono::milliseconds(1)});
    other.AddServer("127.0.0.1", nullptr, nullptr, theirs.Start());
    other.AddGroup("alt.two");
    JobCollector jobs;
    // Each collector watches its own engine's queue, so posts cannot cross between them.
    JobCollector otherJobs(other);
    // An empty callback table leaves the shared event log with the process engine's events only.
    const EngineCallbacks noEvents{};
    ASSERT_EQ(other.StartRun(&noEvents), 0);
    RunEngine();
    // The other run is joined before its state is read.
    other.JoinRun();

    EXPECT_EQ(jobs.Jobs(), Commands{"0 alt.one MINE (1/2) A [1@1 2@2]"});
    EXPECT_EQ(otherJobs.Jobs(), Commands{"0 alt.two THEIRS (1/2) B [1@1 2@2]"});
    EXPECT_EQ(events.Lines("group "), Commands{"group alt.one 1-2"});
    EXPECT_EQ(engine().pending().size(), 0u);
    // "left (1/2) c" has no second part, so it stays pending in the other engine alone.
    EXPECT_EQ(other.pending().size(), 1u);
    EXPECT_EQ(engine().ServerCount(), 1);
    EXPECT_EQ(other.ServerCount(), 1);
}

}  // namespace
}  // namespace gw::test

namespace gw::test {
namespace {

// Appends the lines `times` times in order; two lines repeated 10 times give 20 lines.
std::vector<std::string> Repeated(const std::vector<std::string>& lines, int times) {
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), lines.begin(), lines.end());
    return all;
}

// Whatever the failure, ten attempts are made and reported, and the run ends without trying the
// next server, recycling or not.
TEST_F(EngineRunTest, ServerThatCannotBeReachedEndsTheRun) {
    RefusingPort nowhere;
    // prepare configures the failing site and returns the port to use; user decides whether a
    // login is attempted; perAttempt holds the error lines that one attempt yields.
    struct Case {
        const char* name;
        std::function<uint16_t(NewsSite&)> prepare;  // the port of the failing server
        const char* user;
        std::vector<std::string> perAttempt;
    };
    const Case cases[] = {
        {"nothing listening",
         [&nowhere](NewsSite&) { return nowhere.port(); },
         nullptr,
         {"error 0 Server: 127.0.0.1 Refused connection "}},
        {"greeting 502",
         [](NewsSite& site) {
             site.server().SetGreeting(502);
             return site.Start();
         },
         nullptr,
         {"error 0 Server: 127.0.0.1 Closed Connection"}},
        {"login refused",
         [](NewsSite& site) {
             site.server().RequireAccount("reader", "secret");
             site.server().RefuseLogins(482);
             return site.Start();
         },
         "reader",
         {"error 8 (null)", "error 0 Server: 127.0.0.1 Connection Failed "}},
    };
    for (const Case& c : cases) {
        // Each case needs fresh lists and an empty event log, because the engine from SetUp only
        // serves the first case.
        ResetEngine();
        NewsSite failing;
        NewsSite good;
        good.Post("alt.one", {"single file"});
        // A password goes with the user only, matching the account the failing site requires.
        AddLocalServer(c.prepare(failing), c.user, c.user ? "secret" : nullptr);
        AddLocalServer(good.Start());
        DE_AddGroup("alt.one");
        // Recycling is on, yet the good server is never contacted, as the last check shows.
        DE_SetRecycle(1);
        RunEngine();
        EXPECT_EQ(events.Lines("error "), Repeated(c.perAttempt, 10)) << c.name;
        // Only one server event is recorded: the failing server's.
        EXPECT_EQ(events.Lines("server "), Commands{"server 127.0.0.1"}) << c.name;
        EXPECT_EQ(events.Lines().back(), "stopped") << c.name;
        EXPECT_TRUE(good.Commands().empty()) << c.name;
    }
}

TEST_F(EngineRunTest, GroupNotSelectedOrInvertedIsReportedAndTheRunGoesOn) {
    NewsSite site;
    site.Post("alt.one", {"one", "two"});
    site.Post("alt.two", {"two"});
    // The server reports alt.one with its first number above its last, which the group event shows
    // as 2-1.
    site.server().InvertGroupRange("alt.one");
    AddLocalServer(site.Start());
    for (const char* group : {"alt.none", "alt.one", "alt.two"}) DE_AddGroup(group);
    JobCollector jobs;
    RunEngine();
    // The missing group is reported with its name and the inverted range with a message; neither
    // scan sends XHDR, and alt.two is still scanned.
    EXPECT_EQ(events.Lines("error "),
              (Commands{"error 3 alt.none",
                        "error 3  Illegal Group state Record ID's invalid: alt.one"}));
    EXPECT_EQ(events.Lines("group "), (Commands{"group alt.one 2-1", "group alt.two 1-1"}));
    // The inverted range lists nothing.
    EXPECT_EQ(site.Commands(), (std::vector<Commands>{
                                   {"MODE READER", "group alt.none"},
                                   {"MODE READER", "group alt.one"},
                                   {"MODE READER", "group alt.two", "XHDR Subject 1-1"},
                               }));
    EXPECT_EQ(jobs.Jobs(), Commands{"0 alt.two TWO [1@1]"});
}

// XHDR refused in one group, the listing of the next cut off by the server: the scan of each
// ends, posts completed before the cut stay queued and incomplete ones stay pending.
TEST_F(EngineRunTest, RefusedOrCutListingEndsOnlyThatScan) {
    std::string group;
    // `group` remembers the last selected group so that the XHDR reply can depend on it.
    ScriptedServer server("200 ready\r\n", [&group](const std::string& command) {
        using Reply = ScriptedServer::Reply;
        if (command.rfind("group ", 0) == 0) {
            group = command.substr(6);
            // Every group claims 2 articles numbered 1 to 4.
            return Reply{"211 2 1 4 " + group + "\r\n"};
        }
        if (command.rfind("XHDR", 0) != 0) return Reply{"200 fine\r\n"};
        // The refused listing ends that scan without any error event.
        if (group == "alt.refused") return Reply{"502 not for you\r\n"};
        if (group == "alt.cut") {
            // The listing has no terminating "." line, and the reply's second field cuts it off
            // there. Articles 1 and 2 complete post A, while B's first part stays pending until
            // article 4 arrives in alt.after.
            return Reply{"221 follows\r\n1 a (1/2) x\r\n2 a (2/2) x\r\n3 b (1/2) y\r\n", true};
        }
        return Reply{"221 follows\r\n4 b (2/2) y\r\n.\r\n"};
    });
    AddLocalServer(server.port());
    for (const char* name : {"alt.refused", "alt.cut", "alt.after"}) DE_AddGroup(name);
    JobCollector jobs;
    RunEngine();
    EXPECT_TRUE(events.Lines("error ").empty());
    // One connection per group: neither the refusal nor the cut stops the later groups.
    EXPECT_EQ(server.Connections(), 3);
    EXPECT_EQ(jobs.Jobs(),
              (Commands{"0 alt.cut A (1/2) X [1@1 2@2]", "0 alt.after B (1/2) Y [1@3 2@4]"}));
}

// A stop request ends the scan at the next line, also in a listing that never ends and where
// nothing completes; the run then ends after the next connection.
TEST_F(EngineRunTest, StopDuringAScanEndsItAndTheRunAtTheNextConnection) {
    NewsSite site;
    site.Post("alt.long", {"first (1/2) x"});
    site.Post("alt.next", {"never scanned"});
    // A range of a billion articles, so the listing bound cannot end this scan before the stop
    // does.
    site.server().ReplyToGroup("alt.long", "211 1000000000 1 1000000000 alt.long");
    site.server().EndlessListing("alt.long");
    AddLocalServer(site.Start());
    DE_AddGroup("alt.long");
    DE_AddGroup("alt.next");
    int seen = 0;
    events.SetSubjectHook([&seen](uint64_t, char*) {
        // Stops at the fifth subject; exactly five subject events show that the scan ended at that
        // line.
        if (++seen == 5) DE_StopEngine();
        return 0;
    });
    RunEngine();
    EXPECT_EQ(events.Lines("subject ").size(), 5u);
    // The second connection sends only MODE READER: alt.next is never selected, because the run
    // ends once that connection is made.
    EXPECT_EQ(site.Commands(), (std::vector<Commands>{
                                   {"MODE READER", "group alt.long", "XHDR Subject 1-1000000000"},
                                   {"MODE READER"},
                               }));
    EXPECT_EQ(events.Lines().back(), "stopped");
}

// The way out (Close, a signal) stops the engine from the front end's thread, while the engine
// thread reads a listing that never ends.
TEST_F(EngineRunTest, StopFromTheFrontEndEndsAListingWithoutEnd) {
    NewsSite site;
    site.server().ReplyToGroup("alt.endless", "211 4000000000 1 4000000000 alt.endless");
    site.server().EndlessListing("alt.endless");
    AddLocalServer(site.Start());
    DE_AddGroup("alt.endless");
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    // Counts the subject events in a snapshot of all recorded events.
    const auto subjects = [](const std::vector<EngineEvent>& all) {
        return std::count_if(all.begin(), all.end(), [](const EngineEvent& event) {
            return std::holds_alternative<SubjectEvent>(event);
        });
    };
    ASSERT_TRUE(
        events.WaitUntil([&](const auto& all) { return subjects(all) >= 1000; }, kRunBound));
    DE_StopEngine();
    ASSERT_TRUE(events.WaitForStop()) << "the listing held the run";
    // Fewer subjects than the bound shows that the stop ended the listing, not the cut.
    EXPECT_LT(static_cast<uint64_t>(subjects(events.Events())), ListingBound(1, 4000000000u));
    EXPECT_TRUE(events.Lines("error ").empty());
}

// A group whose listing never ends (the fault), then a sound group: the run must reach it.
class ListingWithoutEndTest : public EngineRunTest {
  protected:
    using Fault = void (testnews::NewsServer::*)(const std::string& group);

    // The jobs queued: only the sound group's post, when the faulty listing was cut.
    std::vector<std::string> RunFaultyGroupFirst(const std::vector<std::string>& subjects,
                                                 Fault fault) {
        // The faulty group is added before the sound one, so the run has to get past it to reach
        // alt.next.
        NewsSite site;
        site.Post("alt.endless", subjects);
        site.Post("alt.next", {"next"});
        (site.server().*fault)("alt.endless");
        AddLocalServer(site.Start());
        DE_AddGroup("alt.endless");
        DE_AddGroup("alt.next");
        JobCollector jobs;
        RunEngine();
        return jobs.Jobs();
    }
};

// A server that keeps listing: the listing is cut at its bound (a line per article of the range
// and kExtraListingLines more) with a message, and no more posts are held than it brought.
TEST_F(ListingWithoutEndTest, MoreLinesThanTheRangeAreCutAtItsBound) {
    EXPECT_EQ(RunFaultyGroupFirst({"a (1/2) x", "b (1/2) y", "c (1/2) z"},
                                  &testnews::NewsServer::EndlessListing),
              Commands{"0 alt.next NEXT [1@1]"});
    // onSubject sees one line more than the bound; that line ends the listing.
    EXPECT_EQ(events.Lines("subject ").size(), 3 + kExtraListingLines + 1);
    EXPECT_EQ(
        events.Lines("error "),
        Commands{"error 3 alt.endless - listing longer than its range, ended after 23 lines"});
    // Pending posts equal the bound: every line taken within it is held, and none completes a
    // post.
    EXPECT_EQ(engine().pending().size(), 3 + kExtraListingLines);
}

// A line that never ends cannot hold the scan either: past kMaxListingLineBytes that group's
// listing ends, with a message.
TEST_F(ListingWithoutEndTest, ALineWithoutEndEndsTheListing) {
    // A single line that never ends: the listing stops once the line passes the byte limit, and
    // alt.next is still scanned.
    EXPECT_EQ(RunFaultyGroupFirst({"a (1/2) x"}, &testnews::NewsServer::EndlessListingLine),
              Commands{"0 alt.next NEXT [1@1]"});
    EXPECT_EQ(events.Lines("error "),
              Commands{"error 3 alt.endless - listing line longer than 1048576 bytes, listing "
                       "ended"});
}

TEST_F(EngineRunTest, SkipGroupEndsTheScanOfThatGroup) {
    NewsSite site;
    site.Post("alt.one", {"a", "b", "c", "d"});
    site.Post("alt.two", {"e", "f"});
    AddLocalServer(site.Start());
    DE_AddGroup("alt.one");
    DE_AddGroup("alt.two");
    events.SetSubjectHook([](uint64_t article, char* subject) {
        // Skipping at article 2 means C and D are never listed, while alt.two is scanned whole.
        if (article == 2 && std::string(subject) == "B") DE_SkipGroup();
        return 0;
    });
    JobCollector jobs;
    RunEngine();
    EXPECT_EQ(events.Lines("subject "), (Commands{"subject 1-4 1 A", "subject 1-4 2 B",
                                                  "subject 1-2 1 E", "subject 1-2 2 F"}));
}

TEST_F(EngineRunTest, SkipServerMovesOnToTheNextServer) {
    NewsSite first;
    NewsSite second;
    for (NewsSite* site : {&first, &second}) {
        site->Post("alt.one", {"a", "b"});
        site->Post("alt.two", {"c"});
        AddLocalServer(site->Start());
    }
    DE_AddGroup("alt.one");
    DE_AddGroup("alt.two");
    std::vector<int> skipResults;
    events.SetSubjectHook([&skipResults](uint64_t, char*) {
        // Only the first subject calls DE_SkipServer, which returns 2 because two servers are
        // listed. The first server then has one connection, and the second scans both groups,
        // listing A again.
        if (skipResults.empty()) skipResults.push_back(DE_SkipServer());
        return 0;
    });
    JobCollector jobs;
    RunEngine();
    EXPECT_EQ(skipResults, std::vector<int>{2});
    EXPECT_EQ(first.Commands().size(), 1u);
    EXPECT_EQ(second.Commands().size(), 2u);
    EXPECT_EQ(events.Lines("subject "), (Commands{"subject 1-2 1 A", "subject 1-2 1 A",
                                                  "subject 1-2 2 B", "subject 1-1 1 C"}));
}

TEST_F(EngineRunTest, SkipServerWithOneServerChangesNothing) {
    NewsSite site;
    site.Post("alt.one", {"a", "b"});
    site.Post("alt.two", {"c"});
    AddLocalServer(site.Start());
    DE_AddGroup("alt.one");
    DE_AddGroup("alt.two");
    std::vector<int> skipResults;
    events.SetSubjectHook([&skipResults](uint64_t, char*) {
        skipResults.push_back(DE_SkipServer());
        return 0;
    });
    JobCollector jobs;
    RunEngine();
    // With one server each of the three subjects calls skip and gets 1, yet nothing is skipped.
    EXPECT_EQ(skipResults, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(events.Lines("subject ").size(), 3u);
}

TEST_F(EngineRunTest, RejectedSubjectsAndShortenedOnesAsOnSubjectLeftThem) {
    NewsSite site;
    site.Post("alt.one", {"keep (1/2) first part", "drop (2/2) x", "keep (2/2) second part"});
    AddLocalServer(site.Start());
    DE_AddGroup("alt.one");
    events.SetSubjectHook([](uint64_t, char* subject) {
        // Returning -1 drops article 2. The remaining subjects are cut to their "(k/2)" mark, so
        // articles 1 and 3 assemble into one two-part post.
        if (std::string(subject).rfind("DROP", 0) == 0) return -1;
        subject[10] = '\0';  // "KEEP (k/2)"
        return 0;
    });
    JobCollector jobs;
    RunEngine();
    EXPECT_EQ(jobs.Jobs(), Commands{"0 alt.one KEEP (1/2) [1@1 2@3]"});
}

}  // namespace
}  // namespace gw::test
