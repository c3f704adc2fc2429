// Downloads against a server that cuts, stalls, reposts or sends hostile articles, and a
// download killed mid-file: nothing is lost for good, and nothing incomplete is ever left under
// a final name.
#include <gtest/gtest.h>

#include <signal.h>

#include "child_process.h"
#include "engine/engine.h"
#include "engine_harness.h"
#include "wait_until.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;
using postenc::Article;

constexpr char kGroup[] = "alt.binaries.faults";
constexpr size_t kListingPiece = 5120;
// Longer than any test may take: only a stop or terminate request can end such a wait.
constexpr int kLongReadTimeoutSeconds = 3600;

std::vector<uint32_t> PostOutcomes(const EngineEventLog& events) {
    std::vector<uint32_t> outcomes;
    for (const FileEvent& end : events.Summary().ends) outcomes.push_back(end.lines);
    return outcomes;
}

bool AnyConnectionSent(const testnews::NewsServer& server, const std::string& prefix) {
    for (const auto& connection : server.Connections()) {
        for (const std::string& command : connection.commands) {
            if (command.starts_with(prefix)) return true;
        }
    }
    return false;
}

class DownloadFaults : public ::testing::Test {
  protected:
    std::vector<Article> UuencodedArticles(const std::string& name, const std::string& bytes,
                                           int parts) {
        postenc::PostOptions options;
        options.group = kGroup;
        return postenc::UuencodedPost({name, bytes}, parts, options);
    }

    EngineHarness h;
};

// The signatures of a failed download are given back, so the next run fetches the file; the
// end-of-post notice tells the two runs apart.
TEST_F(DownloadFaults, FailedDownloadIsFetchedByTheNextRun) {
    const std::string bytes = EngineHarness::Bytes(20000, 300);
    const auto numbers = h.PostUuencoded(kGroup, "d.bin", bytes, 3);
    h.server().CutArticleAfter(kGroup, numbers[1], 4000);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));
    EXPECT_TRUE(h.FilesIn(kGroup).empty());
    EXPECT_EQ(PostOutcomes(h.events()), std::vector<uint32_t>{kPostIncomplete});

    h.server().ClearFaults();
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));
    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "d.bin"), bytes);
    EXPECT_EQ(PostOutcomes(h.events()), (std::vector<uint32_t>{kPostIncomplete, kPostCompleted}));
    EXPECT_EQ(h.ErrorTexts(kErrorPostAbandoned), std::vector<std::string>{"No More Data"});
}

// A process killed mid-file leaves only its temporary file; the next run removes it and
// completes the download.
TEST_F(DownloadFaults, KilledDownloadLeavesNoFileUnderItsFinalName) {
    const std::string bytes = EngineHarness::Bytes(30000, 301);
    const auto numbers = h.PostUuencoded(kGroup, "k.bin", bytes, 3);
    h.server().StallArticleAfter(kGroup, numbers[1], 2000);
    const fs::path final_path = h.GroupDirectory(kGroup) / "k.bin";
    const fs::path temporary = h.GroupDirectory(kGroup) / ".k.bin.gwpart";

    ChildProcess fetch(
        {GW_FETCH_PATH, h.dir().string(), std::to_string(h.server().port()), kGroup});
    std::error_code ignored;
    ASSERT_TRUE(WaitUntil([&] { return fs::file_size(temporary, ignored) > 0; }, kWaitBound))
        << "the first part was never written";
    ASSERT_TRUE(WaitUntil([&] { return AnyConnectionSent(h.server(), "BODY"); }, kWaitBound));
    fetch.Signal(SIGKILL);
    ASSERT_TRUE(fetch.Wait(kWaitBound).has_value());
    EXPECT_FALSE(fs::exists(final_path));
    EXPECT_TRUE(fs::exists(temporary));

    h.server().ClearFaults();
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));
    EXPECT_EQ(ReadFile(final_path), bytes);
    EXPECT_FALSE(fs::exists(temporary));
}

// An engine ended in the middle of a download (its worker waiting on a silent server) joins its
// workers at once and leaves nothing under a final name; a fresh engine then fetches the file.
TEST_F(DownloadFaults, EngineEndedMidDownloadLeavesNoFileAndTheNextEngineFetchesIt) {
    const std::string bytes = EngineHarness::Bytes(20000, 312);
    const auto numbers = h.PostUuencoded(kGroup, "e.bin", bytes, 2);
    h.server().StallArticleAfter(kGroup, numbers[0], 2000);
    DE_SetReadTimeout(kLongReadTimeoutSeconds);
    ASSERT_NO_FATAL_FAILURE(h.Start({kGroup}));
    ASSERT_TRUE(h.WaitForFileStart());
    h.ReplaceEngine();
    EXPECT_TRUE(h.FilesIn(kGroup).empty());

    h.server().ClearFaults();
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));
    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "e.bin"), bytes);
}

// A server that closed a worker's kept connection while it idled (a restart, an idle time-out)
// costs no post: the next one is fetched over a new connection.
TEST_F(DownloadFaults, PostAfterTheServerDroppedAKeptConnectionIsFetched) {
    constexpr char kOtherGroup[] = "alt.binaries.faults.later";
    DE_SetMaxThreads(1);
    const std::string first = EngineHarness::Bytes(5000, 310);
    h.PostUuencoded(kGroup, "first.bin", first, 1);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));
    ASSERT_EQ(ReadFile(h.GroupDirectory(kGroup) / "first.bin"), first);

    const uint16_t port = h.server().port();
    h.server().Stop();
    h.server().Start(port);
    const std::string second = EngineHarness::Bytes(5000, 311);
    h.PostUuencoded(kOtherGroup, "second.bin", second, 1);
    ASSERT_NO_FATAL_FAILURE(h.Run({kOtherGroup}));
    EXPECT_TRUE(ReadFile(h.GroupDirectory(kOtherGroup) / "second.bin") == second);
}

TEST_F(DownloadFaults, ServerThatStopsSendingIsGivenUpAfterTheReadTimeout) {
    DE_SetReadTimeout(1);
    const auto numbers = h.PostUuencoded(kGroup, "s.bin", EngineHarness::Bytes(20000, 302), 2);
    h.server().StallArticleAfter(kGroup, numbers[1], 3000);
    const std::string next = EngineHarness::Bytes(3000, 303);
    h.PostUuencoded(kGroup, "next.bin", next, 1);
    DE_SetMaxThreads(1);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(h.FilesIn(kGroup), std::vector<std::string>{"next.bin"});
    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "next.bin"), next);
    EXPECT_EQ(h.ErrorTexts(kErrorPostAbandoned), std::vector<std::string>{"No More Data"});
}

// With a read timeout far beyond the test's bound, only the requests can end these waits.
TEST_F(DownloadFaults, TerminateAndStopEndWaitsOnASilentServer) {
    DE_SetReadTimeout(kLongReadTimeoutSeconds);
    const auto numbers = h.PostUuencoded(kGroup, "t.bin", EngineHarness::Bytes(20000, 304), 2);
    h.server().StallArticleAfter(kGroup, numbers[0], 2000);
    ASSERT_NO_FATAL_FAILURE(h.Start({kGroup}));
    ASSERT_TRUE(h.WaitForFileStart());
    DE_TerminateDownload(h.events().Summary().starts[0].worker);
    ASSERT_NO_FATAL_FAILURE(h.WaitStopped());
    EXPECT_EQ(h.ErrorTexts(kErrorPostAbandoned),
              std::vector<std::string>{"User Terminated Download"});
    EXPECT_TRUE(h.FilesIn(kGroup).empty());

    // The engine thread's own connection: greeted, then never answered.
    h.server().SilenceAfterGreeting();
    const size_t connections = h.server().Connections().size();
    ASSERT_NO_FATAL_FAILURE(h.Start({kGroup}));
    ASSERT_TRUE(h.server().WaitForConnectionCount(connections + 1, kWaitBound));
    DE_StopEngine();
    ASSERT_NO_FATAL_FAILURE(h.WaitStopped());
}

// Lines longer than one read: a piece of one that starts with "." ends nothing, in the subject
// listing or in an article, and the post after it is not lost.
TEST_F(DownloadFaults, OverLongLinesNeverEndAListingOrAnArticle) {
    const std::string bytes = EngineHarness::Bytes(9000, 305);
    std::vector<Article> articles = UuencodedArticles("long.bin", bytes, 1);
    // Pieces of 4000 characters: the second piece of each line starts with a dot.
    articles[0].headers.push_back({"X-Long", std::string(3992, 'x') + ".tail"});
    articles[0].body = std::string(4000, '-') + ".z\n" + articles[0].body;
    postenc::AddToSpool(h.spool(), kGroup, articles);
    // A megabyte subject, every piece of its listing line (5120 characters, after the article
    // number and a blank) starting with a dot; its article is given up at the line limit.
    std::string subject(1 << 20, 'S');
    for (size_t at = kListingPiece - 2; at < subject.size(); at += kListingPiece) subject[at] = '.';
    h.spool().AddArticle(kGroup, {{"From", "a@b.invalid"}, {"Subject", subject}}, "text\n");
    const std::string next = EngineHarness::Bytes(3000, 306);
    h.PostUuencoded(kGroup, "next.bin", next, 1);
    DE_SetMaxThreads(1);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "long.bin"), bytes);
    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "next.bin"), next);
    EXPECT_EQ(h.ErrorTexts(kErrorPostAbandoned),
              std::vector<std::string>{"No File in the First 199 Lines of Post"});
}

// X (1/3), X (2/3), a repost of X (2/3) with other bytes, X (3/3): the first copy is kept.
TEST_F(DownloadFaults, RepostedPartIsCollectedOnce) {
    const std::string bytes = EngineHarness::Bytes(12000, 307);
    const std::vector<Article> post = UuencodedArticles("x.bin", bytes, 3);
    const std::vector<Article> other =
        UuencodedArticles("x.bin", EngineHarness::Bytes(12000, 308), 3);
    postenc::AddToSpool(h.spool(), kGroup, {post[0], post[1], other[1], post[2]});
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "x.bin"), bytes);
}

TEST_F(DownloadFaults, TwelvePartPostWithUnpaddedNumbersDownloadsWhole) {
    const std::string bytes = EngineHarness::Bytes(60000, 309);
    h.PostUuencoded(kGroup, "bulk001.bin", bytes, 12);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "bulk001.bin"), bytes);
    const std::vector<FileEvent> starts = h.events().Summary().starts;
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].parts, 12);
}

// An article whose body never ends: with a size limit its file is abandoned as soon as it grows
// past the limit, without one the article is abandoned at kMaxArticleBytes. Either way nothing
// is left on disk and the worker goes on with the next post.
TEST_F(DownloadFaults, ArticleWithoutEndIsAbandonedAtTheSizeLimitOrTheArticleBound) {
    struct Case {
        const char* group;
        uint32_t limit;
        const char* reason;
    };
    const Case cases[] = {
        {"alt.binaries.faults.limit", 1000000,
         "endless.bin - Larger than the Maximum File Size of 1000000 Bytes"},
        {"alt.binaries.faults.nolimit", kNoFileSizeLimit, "Article Larger than 64 MiB"},
    };
    DE_SetMaxThreads(1);
    uint32_t seed = 320;
    for (const Case& c : cases) {
        DE_SetMaxFileSize(c.limit);
        const auto numbers =
            h.PostUuencoded(c.group, "endless.bin", EngineHarness::Bytes(20000, ++seed), 1);
        h.server().EndlessArticle(c.group, numbers[0]);
        const std::string next = EngineHarness::Bytes(3000, ++seed);
        h.PostUuencoded(c.group, "next.bin", next, 1);
        ASSERT_NO_FATAL_FAILURE(h.Run({c.group}));

        EXPECT_EQ(h.FilesIn(c.group), std::vector<std::string>{"next.bin"}) << c.group;
        EXPECT_EQ(ReadFile(h.GroupDirectory(c.group) / "next.bin"), next);
        EXPECT_EQ(h.ErrorTexts(kErrorPostAbandoned).back(), c.reason);
    }
    EXPECT_EQ(h.ErrorTexts(kErrorPostAbandoned).size(), 2u);
}

// Article numbers past 2^32 go whole from the GROUP reply into XHDR, ARTICLE and BODY.
TEST_F(DownloadFaults, ArticleNumbersPast32BitsAreFetchedWhole) {
    h.spool().SetFirstNumber(kGroup, 4294967296u);
    const std::string bytes = EngineHarness::Bytes(9000, 330);
    ASSERT_EQ(h.PostUuencoded(kGroup, "far.bin", bytes, 2),
              (std::vector<uint64_t>{4294967296u, 4294967297u}));
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "far.bin"), bytes);
    EXPECT_TRUE(AnyConnectionSent(h.server(), "XHDR Subject 4294967296-4294967297"));
    const auto workers = h.WorkerConnections();
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_EQ(workers[0].commands,
              (std::vector<std::string>{"MODE READER", "group " + std::string(kGroup),
                                        "ARTICLE 4294967296 ", "BODY  4294967297 "}));
}

// While a download is in progress the lists stay as they are.
TEST_F(DownloadFaults, ListsRefuseChangesWhileADownloadIsInProgress) {
    h.PostUuencoded(kGroup, "held.bin", EngineHarness::Bytes(300, 310), 1);
    DE_DownloadPause();
    ASSERT_NO_FATAL_FAILURE(h.Start({kGroup}));
    ASSERT_TRUE(WaitUntil([] { return DE_GetThreads() > 0; }, kWaitBound));
    const int servers = ServerCount();
    EXPECT_EQ(DE_AddGroup("alt.more"), -1);
    EXPECT_EQ(DE_DelGroup(kGroup), -1);
    EXPECT_EQ(DE_FlushGroups(), -1);
    EXPECT_EQ(DE_AddServer("127.0.0.2", nullptr, nullptr, 119), -1);
    EXPECT_EQ(DE_FlushServers(), -1);
    EXPECT_EQ(RemoveServer("127.0.0.1"), -1);
    EXPECT_EQ(SwapServers(0, 0), -1);
    EXPECT_EQ(ServerCount(), servers);
    DE_DownloadResume();
    ASSERT_NO_FATAL_FAILURE(h.WaitStopped());

    EXPECT_EQ(h.FilesIn(kGroup), std::vector<std::string>{"held.bin"});
    EXPECT_EQ(DE_AddGroup("alt.more"), 0);
    EXPECT_EQ(DE_DelGroup("alt.more"), 0);
}

}  // namespace
}  // namespace gw::test
