// Whole engine runs against the test news server: posts scanned, queued, fetched by the
// workers and decoded into files, compared byte for byte with what was posted.
#include <gtest/gtest.h>

#include <algorithm>

#include "download/article_downloader.h"
#include "download/worker_slot.h"
#include "engine/engine.h"
#include "engine/job_queue.h"
#include "engine/nntp_connection.h"
#include "engine_harness.h"
#include "wait_until.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;
using postenc::Attachment;

constexpr char kGroup[] = "alt.binaries.test";

// The article and body requests a connection sent, in order.
std::vector<std::string> Fetches(const testnews::NewsServer::Connection& connection) {
    std::vector<std::string> fetches;
    for (const std::string& command : connection.commands) {
        if (command.starts_with("ARTICLE") || command.starts_with("BODY")) {
            fetches.push_back(command);
        }
    }
    return fetches;
}

// Generated names (NNNN.ukn) of a group's directory, in the order they were handed out.
std::vector<std::string> GeneratedNames(const std::vector<std::string>& files) {
    std::vector<std::string> names;
    std::copy_if(files.begin(), files.end(), std::back_inserter(names),
                 [](const std::string& name) { return name.ends_with(".ukn"); });
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::stoul(a) < std::stoul(b);
    });
    return names;
}

std::string Description(const std::string& subject) {
    return subject + '\0';
}

class DownloadEngine : public ::testing::Test {
  protected:
    EngineHarness h;
};

TEST_F(DownloadEngine, ThreePartUuencodedPostBecomesOneFile) {
    const std::string bytes = EngineHarness::Bytes(20000, 1);
    const std::vector<uint64_t> numbers = h.PostUuencoded(kGroup, "Boats.JPG", bytes, 3);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "boats.jpg"), bytes);
    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "DSC" / "boats.jpg.DSC"),
              Description("BOATS.JPG (1/3)"));

    // One ARTICLE for the first part, then BODY for the others in part order.
    const auto workers = h.WorkerConnections();
    ASSERT_EQ(workers.size(), 1u);
    const std::vector<std::string> expected = {"ARTICLE " + std::to_string(numbers[0]) + " ",
                                               "BODY  " + std::to_string(numbers[1]) + " ",
                                               "BODY  " + std::to_string(numbers[2]) + " "};
    EXPECT_EQ(Fetches(workers[0]), expected);
    EXPECT_TRUE(workers[0].open) << "a good post keeps its connection";

    const DownloadSummary r = h.events().Summary();
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.starts.size(), 1u);
    EXPECT_EQ(r.starts[0].parts, 3);
    EXPECT_GT(r.starts[0].lines, 0u);
    ASSERT_EQ(r.ends.size(), 1u);
    EXPECT_EQ(r.ends[0].path, (h.GroupDirectory(kGroup) / "boats.jpg").string());
    EXPECT_EQ(r.ends[0].parts, 0);
    EXPECT_EQ(r.ends_when_stopped, 1u);
    EXPECT_FALSE(r.progress_workers.empty());

    // Group, From, Subject and Lines as the article has them, then the file name.
    const std::string log = ReadFile("HEADERS.LOG");
    const std::string head =
        "alt.binaries.test,gleanwire poster <poster@example.invalid>, boats.jpg (1/3), ";
    ASSERT_TRUE(log.starts_with(head)) << log;
    ASSERT_TRUE(log.ends_with(",boats.jpg\n")) << log;
    const std::string lines = log.substr(head.size(), log.size() - head.size() - 11);
    EXPECT_EQ(std::to_string(std::stoul(lines)), lines);
}

TEST_F(DownloadEngine, PartsScannedOutOfOrderAreFetchedInPartOrder) {
    const std::string bytes = EngineHarness::Bytes(15000, 2);
    postenc::PostOptions options;
    options.group = kGroup;
    const auto articles = postenc::UuencodedPost({"order.bin", bytes}, 3, options);
    // Article numbers 1, 2, 3 carry parts 3, 1, 2.
    for (int part : {2, 0, 1}) {
        h.spool().AddArticle(kGroup, articles[part].headers, articles[part].body);
    }
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "order.bin"), bytes);
    const auto workers = h.WorkerConnections();
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_EQ(Fetches(workers[0]),
              (std::vector<std::string>{"ARTICLE 2 ", "BODY  3 ", "BODY  1 "}));
}

TEST_F(DownloadEngine, MimeAttachmentsEachBecomeAFile) {
    // The first attachment is named by the filename line before its data; the filename lines of
    // later attachments sit among their own header lines, so they get generated names.
    struct Case {
        std::string group;
        std::vector<Attachment> files;
    };
    const std::vector<Case> cases = {
        {"mime.one", {{"single.bin", EngineHarness::Bytes(9000, 3)}}},
        {"mime.two",
         {{"first.bin", EngineHarness::Bytes(6001, 4)},
          {"second.bin", EngineHarness::Bytes(100, 5)}}},
        {"mime.three",
         {{"a.gif", EngineHarness::Bytes(5000, 6)},
          {"b.gif", EngineHarness::Bytes(4096, 7)},
          {"c.gif", EngineHarness::Bytes(7777, 8)}}},
    };
    std::vector<std::string> groups;
    for (const Case& c : cases) {
        h.PostMime(c.group, c.files);
        groups.push_back(c.group);
    }
    ASSERT_NO_FATAL_FAILURE(h.Run(groups));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const std::vector<std::string> files = h.FilesIn(c.group);
        ASSERT_EQ(files.size(), c.files.size());
        EXPECT_EQ(ReadFile(h.GroupDirectory(c.group) / c.files[0].name), c.files[0].bytes);
        const std::vector<std::string> generated = GeneratedNames(files);
        ASSERT_EQ(generated.size(), c.files.size() - 1);
        for (size_t i = 0; i < generated.size(); ++i) {
            EXPECT_EQ(ReadFile(h.GroupDirectory(c.group) / generated[i]), c.files[i + 1].bytes);
        }
    }
    EXPECT_TRUE(h.ErrorTexts(kErrorPostAbandoned).empty());
}

// Blocks of any size give the same files: written whole, in order, and at article ends.
TEST_F(DownloadEngine, WriteBlockSizeChangesNoByte) {
    struct Case {
        int block;
        const char* name;
    };
    const Case cases[] = {{kMinWriteBlockBytes, "small.bin"}, {kMaxWriteBlockBytes, "large.bin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const std::string bytes = EngineHarness::Bytes(70000, static_cast<uint32_t>(c.block));
        h.PostUuencoded(kGroup, c.name, bytes, 3);
        DE_SetWriteBlockSize(c.block);
        ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));
        EXPECT_TRUE(ReadFile(h.GroupDirectory(kGroup) / c.name) == bytes);
    }
    DE_SetWriteBlockSize(kDefaultWriteBlockBytes);
}

// Copies groups of the uuenview fixture spool, posted by an encoder this project did not write.
void CopyFixtureGroup(EngineHarness& h, const std::string& group) {
    fs::copy(fs::path(GW_FIXTURE_DIR) / "uuenview" / "spool" / group, h.dir() / "spool" / group,
             fs::copy_options::recursive);
}

TEST_F(DownloadEngine, UuenviewThreePartPost) {
    const std::string group = "alt.binaries.test.uuenview.uu";
    CopyFixtureGroup(h, group);
    ASSERT_NO_FATAL_FAILURE(h.Run({group}));
    EXPECT_EQ(h.FilesIn(group), std::vector<std::string>{"sample.bin"});
    EXPECT_EQ(ReadFile(h.GroupDirectory(group) / "sample.bin"),
              ReadFile(fs::path(GW_FIXTURE_DIR) / "uuenview" / "sample.bin"));
}

TEST_F(DownloadEngine, UuenviewMimePostsAndTheirDuplicate) {
    // Article 1 carries the sample alone, named only by its Content-Type's name parameter;
    // article 2 carries a text part and the same sample, which the signature store recognises.
    const std::string group = "alt.binaries.test.uuenview.mime";
    CopyFixtureGroup(h, group);
    DE_SetMaxThreads(1);
    h.set_refuse_existing(false);
    ASSERT_NO_FATAL_FAILURE(h.Run({group}));

    EXPECT_EQ(h.FilesIn(group), std::vector<std::string>{"sample.bin"});
    EXPECT_EQ(ReadFile(h.GroupDirectory(group) / "sample.bin"),
              ReadFile(fs::path(GW_FIXTURE_DIR) / "uuenview" / "sample.bin"));
    EXPECT_EQ(h.ErrorTexts(kErrorPostAbandoned),
              std::vector<std::string>{"sample.bin - Already Downloaded"});
    EXPECT_TRUE(fs::exists(h.GroupDirectory(group) / "DSC" / "sample.bin.DSC"));
}

TEST_F(DownloadEngine, MissingBodyDeletesFileKeepsDescriptionAndClosesConnection) {
    const auto numbers = h.PostUuencoded(kGroup, "boats.jpg", EngineHarness::Bytes(20000, 9), 3);
    h.server().MissingArticle(kGroup, numbers[1]);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(h.ErrorTexts(kErrorMissingArticle), std::vector<std::string>{""});
    EXPECT_TRUE(h.FilesIn(kGroup).empty());
    EXPECT_TRUE(fs::exists(h.GroupDirectory(kGroup) / "DSC" / "boats.jpg.DSC"));
    EXPECT_TRUE(h.server().WaitForAllClosed(kWaitBound));
    EXPECT_EQ(h.events().Summary().ends.size(), 1u)
        << "the end-of-post notice comes also on failure";
}

TEST_F(DownloadEngine, ConnectionCutMidPartDeletesFile) {
    // Cut within the data: of part 2 of a uuencoded post, of the one MIME article.
    const auto uu = h.PostUuencoded("cut.uu", "cut.bin", EngineHarness::Bytes(20000, 10), 3);
    h.server().CutArticleAfter("cut.uu", uu[1], 4000);
    const uint64_t mime = h.PostMime("cut.mime", {{"cut.b64", EngineHarness::Bytes(30000, 11)}});
    h.server().CutArticleAfter("cut.mime", mime, 20000);
    ASSERT_NO_FATAL_FAILURE(h.Run({"cut.uu", "cut.mime"}));

    EXPECT_TRUE(h.FilesIn("cut.uu").empty());
    EXPECT_TRUE(h.FilesIn("cut.mime").empty());
    std::vector<std::string> reasons = h.ErrorTexts(kErrorPostAbandoned);
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(reasons, (std::vector<std::string>{"Error Reading Data", "No More Data"}));
}

TEST_F(DownloadEngine, ConnectionCutInTheHeadersCostsOnlyThatPost) {
    // The broken connection is not kept for the next post, which would otherwise be lost too.
    DE_SetMaxThreads(1);
    const auto cut = h.PostUuencoded(kGroup, "cut.bin", EngineHarness::Bytes(3000, 23), 1);
    h.server().CutArticleAfter(kGroup, cut[0], 100);
    const std::string next = EngineHarness::Bytes(3000, 24);
    h.PostUuencoded(kGroup, "next.bin", next, 1);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(h.ErrorTexts(kErrorPostAbandoned), std::vector<std::string>{"Error Reading Data"});
    EXPECT_EQ(h.FilesIn(kGroup), std::vector<std::string>{"next.bin"});
    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "next.bin"), next);
    EXPECT_EQ(h.WorkerConnections().size(), 2u);
}

TEST_F(DownloadEngine, UnreachableServerDropsThePostAfterTenAttempts) {
    h.PostUuencoded(kGroup, "never.bin", EngineHarness::Bytes(3000, 25), 1);
    // The scan's connection is made; every worker connection after it is refused.
    h.OnFirstSubject([this] { h.server().SetGreeting(502); });
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(h.ErrorTexts(kErrorConnect),
              std::vector<std::string>(kConnectAttempts,
                                       "Server Connection Failed In Download thread  "));
    EXPECT_TRUE(h.FilesIn(kGroup).empty());
    EXPECT_EQ(DE_GetThreads(), 0);
}

TEST_F(DownloadEngine, TerminateRequestAbandonsOnlyTheCurrentPost) {
    DE_TerminateDownload(-1);  // out of range: no effect
    DE_TerminateDownload(6);
    DE_SetMaxThreads(1);
    h.PostUuencoded(kGroup, "stopped.bin", EngineHarness::Bytes(20000, 12), 2);
    const std::string kept = EngineHarness::Bytes(8000, 13);
    h.PostUuencoded(kGroup, "kept.bin", kept, 2);
    h.OnFirstProgress([](int worker) { DE_TerminateDownload(worker); });
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(h.ErrorTexts(kErrorPostAbandoned),
              std::vector<std::string>{"User Terminated Download"});
    // The flag went back to 0: the next post on the same worker downloads.
    EXPECT_EQ(h.FilesIn(kGroup), std::vector<std::string>{"kept.bin"});
    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "kept.bin"), kept);
}

TEST_F(DownloadEngine, KnownSignatureStopsTheDuplicateOnly) {
    // Each part of boats.jpg decodes to more than 4096 bytes; tiny.txt has no signature.
    const std::string boats = EngineHarness::Bytes(20000, 14);
    const std::string tiny = EngineHarness::Bytes(100, 15);
    for (const char* group : {"first.group", "second.group"}) {
        h.PostUuencoded(group, "boats.jpg", boats, 3);
        h.PostUuencoded(group, "tiny.txt", tiny, 1);
    }
    DE_SetMaxThreads(1);
    ASSERT_NO_FATAL_FAILURE(h.Run({"first.group", "second.group"}));

    EXPECT_EQ(h.FilesIn("first.group"), (std::vector<std::string>{"boats.jpg", "tiny.txt"}));
    EXPECT_EQ(h.FilesIn("second.group"), std::vector<std::string>{"tiny.txt"});
    EXPECT_EQ(ReadFile(h.GroupDirectory("second.group") / "tiny.txt"), tiny);
    EXPECT_TRUE(fs::exists(h.GroupDirectory("second.group") / "DSC" / "boats.jpg.DSC"));
    EXPECT_EQ(h.ErrorTexts(kErrorPostAbandoned),
              std::vector<std::string>{"boats.jpg - Already Downloaded"});
}

TEST_F(DownloadEngine, NamesFromArticlesStayInsideTheOutputDirectory) {
    const std::string x = EngineHarness::Bytes(300, 16);
    const std::string y = EngineHarness::Bytes(301, 17);
    const std::string dots = EngineHarness::Bytes(302, 18);
    h.PostUuencoded(kGroup, "..\\..\\x.exe", x, 1);
    h.PostUuencoded(kGroup, "../../y.bin", y, 1);
    h.PostUuencoded(kGroup, "..", dots, 1);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    const std::vector<std::string> files = h.FilesIn(kGroup);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "x.exe"), x);
    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "y.bin"), y);
    const std::vector<std::string> generated = GeneratedNames(files);
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / generated[0]), dots);
    for (const fs::path& outside :
         {h.dir() / "x.exe", h.dir() / "y.bin", h.dir() / "DOWNLOAD" / "x.exe",
          h.dir() / "DOWNLOAD" / "y.bin"}) {
        EXPECT_FALSE(fs::exists(outside)) << outside;
    }
}

TEST_F(DownloadEngine, ExistingFileIsNeverOverwritten) {
    // Even when onFile does not check, the file is created new or not at all.
    h.set_refuse_existing(false);
    fs::create_directories(h.GroupDirectory(kGroup));
    WriteFile(h.GroupDirectory(kGroup) / "boats.jpg", "precious");
    h.PostUuencoded(kGroup, "boats.jpg", EngineHarness::Bytes(6000, 19), 2);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(h.ErrorTexts(kErrorOutputFile), std::vector<std::string>{""});
    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "boats.jpg"), "precious");
}

TEST_F(DownloadEngine, AbandonedHeaderBlockKeepsConnectionOnlyForShortPosts) {
    // No attachment within 200 lines: an estimate of 99 lines is read through and the
    // connection kept; 100 lines closes it, so the third post needs a new connection.
    std::string text;
    for (int i = 0; i < 250; ++i) text += "nothing to see here\n";
    for (const char* lines : {"99", "100"}) {
        h.spool().AddArticle(kGroup,
                             {{"From", "a@b.invalid"},
                              {"Subject", std::string("Notes of ") + lines},
                              {"Lines", lines}},
                             text);
    }
    const std::string after = EngineHarness::Bytes(500, 20);
    h.PostUuencoded(kGroup, "after.bin", after, 1);
    DE_SetMaxThreads(1);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    const auto workers = h.WorkerConnections();
    ASSERT_EQ(workers.size(), 2u);
    EXPECT_EQ(Fetches(workers[0]), (std::vector<std::string>{"ARTICLE 1 ", "ARTICLE 2 "}));
    EXPECT_EQ(Fetches(workers[1]), std::vector<std::string>{"ARTICLE 3 "});
    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "after.bin"), after);
}

TEST_F(DownloadEngine, MaxThreadsTwoDownloadsTwoPostsAtOnce) {
    constexpr int kPosts = 8;
    std::vector<std::string> contents;
    for (int i = 0; i < kPosts; ++i) {
        contents.push_back(EngineHarness::Bytes(3000, 100 + i));
        h.PostUuencoded(kGroup, "file" + std::to_string(i) + ".bin", contents.back(), 1);
    }
    DE_SetMaxThreads(2);
    h.HoldFirstFileUntilAnotherStarts();
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    for (int i = 0; i < kPosts; ++i) {
        EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / ("file" + std::to_string(i) + ".bin")),
                  contents[i]);
    }
    EXPECT_LE(h.WorkerConnections().size(), 2u);
    const DownloadSummary r = h.events().Summary();
    EXPECT_EQ(r.most_posts_at_once, 2);
    for (const FileEvent& start : r.starts) EXPECT_LT(start.worker, 2);
    EXPECT_EQ(r.ends_when_stopped, static_cast<size_t>(kPosts))
        << "the run ends only after every queued post is done";
}

TEST_F(DownloadEngine, PauseHoldsWorkersUntilEveryPauseIsResumed) {
    constexpr int kPosts = 12;  // more than the workers and the queue can hold
    for (int i = 0; i < kPosts; ++i) {
        h.PostUuencoded(kGroup, "held" + std::to_string(i) + ".bin",
                        EngineHarness::Bytes(200, 200 + i), 1);
    }
    EXPECT_EQ(DE_DownloadPause(), 0);
    EXPECT_EQ(DE_DownloadPause(), 1);
    ASSERT_NO_FATAL_FAILURE(h.Start({kGroup}));

    // The scan fills the queue and waits, while every worker waits at its safe point.
    WaitUntil(
        [] {
            return ProcessEngine()->jobs().Waiting() == kMaxQueuedJobs &&
                   ProcessEngine()->workers().HeldWorkers() == kWorkerCount;
        },
        kWaitBound);
    EXPECT_EQ(ProcessEngine()->jobs().Waiting(), kMaxQueuedJobs);
    EXPECT_EQ(ProcessEngine()->workers().HeldWorkers(), kWorkerCount);
    // A worker leaves the hold only once the count is 0, so one resume of two frees none.
    EXPECT_EQ(DE_DownloadResume(), 2);
    EXPECT_EQ(ProcessEngine()->workers().HeldWorkers(), kWorkerCount)
        << "one pause is still in force";
    EXPECT_TRUE(h.WorkerConnections().empty());

    EXPECT_EQ(DE_DownloadResume(), 1);
    ASSERT_NO_FATAL_FAILURE(h.WaitStopped());
    EXPECT_EQ(h.FilesIn(kGroup).size(), static_cast<size_t>(kPosts));
    EXPECT_EQ(DE_DownloadResume(), 0);
    EXPECT_EQ(DE_DownloadResume(), 0) << "the hold count never goes below 0";
}

TEST_F(DownloadEngine, ConsecutivePostsOfOneServerShareAConnection) {
    DE_SetMaxThreads(1);
    h.PostUuencoded(kGroup, "one.bin", EngineHarness::Bytes(5000, 21), 2);
    h.PostUuencoded(kGroup, "two.bin", EngineHarness::Bytes(5000, 22), 2);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    const auto workers = h.WorkerConnections();
    ASSERT_EQ(workers.size(), 1u);
    const auto& commands = workers[0].commands;
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.starts_with("ARTICLE"); }),
              2);
    // The group is selected again for each post.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), std::string("group ") + kGroup), 2);
    EXPECT_EQ(h.FilesIn(kGroup), (std::vector<std::string>{"one.bin", "two.bin"}));
}

}  // namespace
}  // namespace gw::test
