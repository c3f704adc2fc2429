// Whole runs of the application against the test news server: files, lists, worker rows, the
// records cache, the description files, and the way out in the middle of a download.
#include <algorithm>
#include <ctime>
#include <fstream>

#include "app/subject_ledger.h"
#include "app_run_fixture.h"
#include "engine/nntp_connection.h"
#include "stunnel.h"
#include "test_certificates.h"

namespace gw::test {
namespace {

// Counts the lines of "cache" in the working directory. A file that is missing or cannot be read
// counts as 0, since the first getline fails.
size_t CacheLines() {
    std::ifstream in("cache");
    size_t lines = 0;
    std::string line;
    while (std::getline(in, line)) ++lines;
    return lines;
}

TEST_F(AppRun, DownloadsPostsAndShowsWhatHappens) {
    // A three-part uuencoded post and a MIME post with two attachments, so both decoders are run
    // in one pass.
    const std::string boats = Bytes(20000, 11);
    PostUuencoded("boats.jpg", boats, 3);
    postenc::PostOptions options;
    options.group = kGroup;
    const postenc::Article mime =
        postenc::MimePost({{"notes.txt", Bytes(3000, 12)}, {"map.png", Bytes(5000, 13)}}, options);
    spool_.AddArticle(kGroup, mime.headers, mime.body);

    auto app = StartApplication();
    ASSERT_NO_FATAL_FAILURE(RunOnce(*app));

    EXPECT_TRUE(ReadFile(GroupDirectory() / "boats.jpg") == boats);
    EXPECT_TRUE(ReadFile(GroupDirectory() / "notes.txt") == Bytes(3000, 12));
    // The description file holds the subject of the post's first part, ending in a NUL.
    EXPECT_EQ(ReadFile(GroupDirectory() / "DSC" / "boats.jpg.DSC"),
              std::string("BOATS.JPG (1/3)") + '\0');
    EXPECT_TRUE(view_.Logged(kServerBox, "127.0.0.1"));
    EXPECT_TRUE(view_.Logged(kGroupBox, kGroup));
    EXPECT_TRUE(view_.Logged(kStatusLog, "Downloading  3 Headers"));
    EXPECT_TRUE(view_.Logged(kStatusLog, "Accept: BOATS.JPG (2/3)"));
    EXPECT_TRUE(view_.Logged(kStatusLog, "File: boats.jpg                 Found Downloading"));
    const std::vector<std::string>& files = view_.everLogged[kFileList];
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const std::string& line) {
        return line.starts_with("boats.jpg  ") && line.ends_with(" Bytes  3 Part(s)");
    }));
    EXPECT_TRUE(view_.Logged(kStatusLog, "Stopping Download Engine"));
    EXPECT_TRUE(view_.title.starts_with("VI32:")) << view_.title;
    for (const auto& [slot, file] : view_.workerFiles) EXPECT_EQ(file, "") << slot;
    EXPECT_EQ(view_.startText, "Start");
    EXPECT_EQ(view_.recordsMaximum, 3u);
    // Four lines are expected: three for the parts of boats.jpg and one for the MIME article.
    EXPECT_EQ(CacheLines(), 4u) << "every subject of every completed post";
}

TEST_F(AppRun, ASecondRunRejectsWhatTheCacheHolds) {
    PostUuencoded("once.bin", Bytes(9000, 21), 2);
    auto app = StartApplication();
    ASSERT_NO_FATAL_FAILURE(RunOnce(*app));
    // The second run finds both subjects already in the cache and rejects them, and no duplicate
    // lines are added.
    ASSERT_NO_FATAL_FAILURE(RunOnce(*app));
    EXPECT_TRUE(view_.Logged(kStatusLog, "Reject: ONCE.BIN (1/2)"));
    EXPECT_EQ(CacheLines(), 2u);
}

TEST_F(AppRun, AFailedPostIsFetchedByTheNextRun) {
    const std::string bytes = Bytes(12000, 31);
    const std::vector<uint64_t> numbers = PostUuencoded("later.bin", bytes, 2);
    // With part 1 gone, the post never completes, so none of its subjects reaches the cache.
    server_.MissingArticle(kGroup, numbers[0]);
    auto app = StartApplication();
    ASSERT_NO_FATAL_FAILURE(RunOnce(*app));
    EXPECT_FALSE(std::filesystem::exists(GroupDirectory() / "later.bin"));
    EXPECT_EQ(CacheLines(), 0u);

    // Once the article is back, the next run accepts the same subjects again, because the first
    // run cached nothing.
    server_.ClearFaults();
    ASSERT_NO_FATAL_FAILURE(RunOnce(*app));
    EXPECT_TRUE(ReadFile(GroupDirectory() / "later.bin") == bytes)
        << testing::PrintToString(view_.everLogged);
    EXPECT_EQ(CacheLines(), 2u);
}

TEST_F(AppRun, SizeLimitsAndFilesOnDiskAreNotFetched) {
    // With a limit of 5000 bytes, big.bin (30000 bytes) is refused for its size, and small.bin
    // (2000 bytes) is skipped because a file of that name exists. The 3 cache lines are big.bin's
    // two parts and small.bin's one.
    SetDword(kModeKey, "MAXFILESIZE", 5000);
    PostUuencoded("big.bin", Bytes(30000, 41), 2);
    PostUuencoded("small.bin", Bytes(2000, 42), 1);
    std::filesystem::create_directories(GroupDirectory());
    WriteFile(GroupDirectory() / "small.bin", "kept");
    auto app = StartApplication();
    ASSERT_NO_FATAL_FAILURE(RunOnce(*app));
    EXPECT_FALSE(std::filesystem::exists(GroupDirectory() / "big.bin"));
    EXPECT_EQ(ReadFile(GroupDirectory() / "small.bin"), "kept");
    EXPECT_TRUE(view_.Logged(kFileList, "File: small.bin Already on Disk"));
    EXPECT_EQ(CacheLines(), 3u) << "posts refused on purpose are not looked at again";
}

TEST_F(AppRun, AutoStopEndsTheProgramWhenTheRunEnds) {
    // AUTOSTART is only read into the settings here. The test still presses Start, and AUTOSTOP
    // makes the program finish by itself when the run ends.
    SetDword(kModeKey, "AUTOSTART", 1);
    SetDword(kModeKey, "AUTOSTOP", 1);
    PostUuencoded("auto.bin", Bytes(4000, 51), 1);
    auto app = StartApplication();
    EXPECT_TRUE(app->settings().autoStart);
    app->Command(command::kStart);
    ASSERT_NO_FATAL_FAILURE(TickUntil(*app, [&] { return app->Finished(); }));
    EXPECT_TRUE(app->ledger().closed());
    EXPECT_TRUE(std::filesystem::exists("cache.old")) << "the purge ran";
    EXPECT_TRUE(std::filesystem::exists(GroupDirectory() / "auto.bin"));
    EXPECT_GE(view_.bytes, 4000u) << "the closing figure counts the whole run, not a rate tick";
}

TEST_F(AppRun, ExitDuringADownloadLeavesNoPartialFileUnderItsName) {
    // A 2 ms delay per line keeps the 60000-byte, three-part download going long enough for Close
    // to arrive in the middle of it.
    server_.DelayEveryLine(std::chrono::milliseconds(2));
    PostUuencoded("slow.bin", Bytes(60000, 61), 3);
    auto app = StartApplication();
    app->Command(command::kStart);
    // Waiting until a file is shown makes sure the download has begun before Close is pressed.
    ASSERT_NO_FATAL_FAILURE(TickUntil(*app, [&] { return !view_.filesShown.empty(); }))
        << testing::PrintToString(view_.everLogged);
    app->Command(command::kClose);
    ASSERT_NO_FATAL_FAILURE(TickUntil(*app, [&] { return app->Finished(); }));
    // Neither the file nor a cache line may remain, and every engine thread must have ended.
    EXPECT_FALSE(std::filesystem::exists(GroupDirectory() / "slow.bin"));
    EXPECT_EQ(DE_GetThreads(), 0);
    EXPECT_EQ(CacheLines(), 0u);
}

TEST_F(AppRun, DirectoryModeIsLockedDuringARun) {
    server_.DelayEveryLine(std::chrono::milliseconds(2));
    PostUuencoded("locked.bin", Bytes(20000, 71), 2);
    auto app = StartApplication();
    app->Command(command::kStart);
    // The toggle is pressed while the run is in progress, so it must be refused with a warning
    // box. The registry and the settings both still show directory mode on.
    app->Command(command::kDirectoryMode);
    EXPECT_EQ(view_.messages.back(),
              std::make_pair(std::string("Directory Mode locked during download"),
                             std::string("Warning")));
    EXPECT_EQ(Dword(kModeKey, "DIRECTORY"), 1u);
    EXPECT_TRUE(app->settings().directory);
    app->Command(command::kClose);
    ASSERT_NO_FATAL_FAILURE(TickUntil(*app, [&] { return app->Finished(); }));
}

TEST_F(AppRun, AnUnopenableCacheIsToldOnceAndKeepsItsRecordsForTheRun) {
    // A directory named "cache" makes the records cache impossible to open.
    std::filesystem::create_directory("cache");
    PostUuencoded("memory.bin", Bytes(6000, 91), 2);
    auto app = StartApplication();
    ASSERT_NO_FATAL_FAILURE(RunOnce(*app));
    ASSERT_NO_FATAL_FAILURE(RunOnce(*app));
    const std::vector<std::string>& log = view_.everLogged[kStatusLog];
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "Records cache ./cache cannot be opened: Is a directory; records are "
                         "kept for this run only"),
              1);
    // The second run still rejects the subject, so the records were kept in memory across runs.
    EXPECT_TRUE(view_.Logged(kStatusLog, "Reject: MEMORY.BIN (1/2)")) << "held in memory";
}

// The way out purges without a run; the purge's outcome is all that is looked at.
class ExitPurge : public AppRun {
  protected:
    // Starts and at once closes the application, so only the purge done on the way out runs.
    void CloseApplication() {
        auto app = StartApplication();
        app->Command(command::kClose);
        ASSERT_NO_FATAL_FAILURE(TickUntil(*app, [&] { return app->Finished(); }));
    }
};

TEST_F(ExitPurge, ADatabaseAgeWithoutLimitKeepsEveryRecord) {
    const std::string now = std::to_string(static_cast<std::uint32_t>(std::time(nullptr)));
    // One record is stamped 1000 seconds after the epoch and one with the current time.
    const std::string records = "1000 FROM 1970\n" + now + " FROM TODAY\n";
    struct Case {
        std::uint32_t age;
        std::string kept;
    };
    const Case cases[] = {
        {4294967295u, records},  // -1, "no limit"
        {49710, records},        // the most days whose seconds fit in 32 bits
        {14, now + " FROM TODAY\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        SetDword(kModeKey, "DBASEPURGE", c.age);
        // Each case rewrites the cache, because the previous case's purge changed it.
        WriteFile("cache", records);
        ASSERT_NO_FATAL_FAILURE(CloseApplication());
        EXPECT_EQ(ReadFile("cache"), c.kept);
    }
}

TEST_F(ExitPurge, AFailedPurgeIsShownAndLeavesTheCache) {
    const std::string records = "1000 FROM 1970\n";
    WriteFile("cache", records);
    // A non-empty directory named cache.old blocks the purge. The failure must be logged, shown in
    // a "Database Purge" box, and leave the cache as it was.
    std::filesystem::create_directories(std::filesystem::path("cache.old") / "in-the-way");
    ASSERT_NO_FATAL_FAILURE(CloseApplication());
    const std::string failure =
        "Records cache ./cache cannot be purged: ./cache.old: Is a directory; the cache is left "
        "as it was";
    EXPECT_TRUE(view_.Logged(kStatusLog, failure));
    EXPECT_EQ(view_.messages,
              (std::vector<std::pair<std::string, std::string>>{{failure, "Database Purge"}}));
    EXPECT_EQ(ReadFile("cache"), records);
}

// The status log says once why the certificate was refused, and never "Trying Again": the run
// ends at once.
TEST_F(AppRun, ARefusedCertificateIsOneLineInTheStatusLog) {
    // The test is skipped when stunnel is not installed.
    if (!std::filesystem::exists(kStunnelPath)) GTEST_SKIP() << "stunnel4 missing";
    const TestCa ca(dir_.path(), "test-ca");
    ScopedEnv trusted(kTrustedCaVariable, ca.certificate().c_str());
    // The certificate names only news.other.invalid, while the server is reached as 127.0.0.1. The
    // IP check fails, giving kWrongHost with that name listed.
    const Stunnel tunnel(dir_.path(), ca.Issue("other", {"news.other.invalid"}), server_.port());
    const std::string key = std::string(kServersKey) + "\\127.0.0.1";
    SetDword(key.c_str(), "Port", tunnel.port());
    SetDword(key.c_str(), "TLS", 1);
    PostUuencoded("never.bin", Bytes(4000, 81), 1);
    auto app = StartApplication();
    ASSERT_NO_FATAL_FAILURE(RunOnce(*app));

    const std::vector<std::string>& log = view_.everLogged[kStatusLog];
    // The expected line is the server prefix, then HandshakeFailure's text, then a hint the
    // application adds.
    const std::string refusal = "Server 127.0.0.1:" + std::to_string(tunnel.port()) +
                                ": TLS connection to 127.0.0.1 refused: the certificate is for "
                                "another host name (it names news.other.invalid). Set the "
                                "server's address to a name the certificate holds.";
    EXPECT_EQ(std::count(log.begin(), log.end(), refusal), 1) << testing::PrintToString(log);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Unable to Connect to Server Trying Again"), 0);
    EXPECT_FALSE(std::filesystem::exists(GroupDirectory() / "never.bin"));
}

TEST_F(AppRun, ThreadCountStaysWithinZeroAndSix) {
    auto app = StartApplication();
    // Ten steps up stop at 6, ten steps down stop at 0, and the value is written back to THREADS.
    // Any other scroll code changes nothing.
    for (int i = 0; i < 10; ++i) app->ThreadScroll(ScrollCode::kLineUp);
    EXPECT_EQ(DE_GetMaxThreads(), 6);
    EXPECT_EQ(view_.threadCounts.front(), "6");
    for (int i = 0; i < 10; ++i) app->ThreadScroll(ScrollCode::kLineDown);
    EXPECT_EQ(DE_GetMaxThreads(), 0);
    EXPECT_EQ(view_.threadCounts.front(), "0");
    EXPECT_EQ(Dword(kModeKey, "THREADS"), 0u);
    app->ThreadScroll(ScrollCode::kOther);
    EXPECT_EQ(view_.threadCounts.front(), "0");
}

// Article numbers past 2^32 are shown whole (the gauge, which counts in 32 bits, at its most);
// a server that keeps listing is left by Close: the engine stops, the way out need not give up
// on it.
TEST_F(AppRun, HugeRangesAreShownWholeAndCloseEndsAListingWithoutEnd) {
    SetDword(kModeKey, "MAXRECORDS", kNoLimit);
    // A GROUP reply with the range 1 to 5000000000 gives 5000000000 − 1 = 4999999999 headers,
    // which is wider than 32 bits.
    server_.ReplyToGroup(kGroup, std::string("211 5000000000 1 5000000000 ") + kGroup);
    auto app = StartApplication();
    ASSERT_NO_FATAL_FAILURE(RunOnce(*app));
    EXPECT_TRUE(view_.Logged(kStatusLog, "Downloading  4999999999 Headers"));
    // The gauge, which counts in 32 bits, is held at UINT32_MAX rather than wrapping.
    EXPECT_EQ(view_.recordsMaximum, UINT32_MAX);

    // The second run lists without end, and Close is pressed after 100 accepted subjects.
    server_.EndlessListing(kGroup);
    app->Command(command::kStart);
    const auto count = [this](std::string_view prefix) {
        const std::vector<std::string>& lines = view_.everLogged[kStatusLog];
        return std::count_if(lines.begin(), lines.end(), [prefix](const std::string& line) {
            return line.starts_with(prefix);
        });
    };
    ASSERT_NO_FATAL_FAILURE(TickUntil(*app, [&] { return count("Accept: ") >= 100; }));
    app->Command(command::kClose);
    ASSERT_NO_FATAL_FAILURE(TickUntil(*app, [&] { return app->Finished(); }));
    // Two stops are expected: one from the first run and one from the run ended by Close.
    EXPECT_EQ(count("Stopping Download Engine"), 2);
}

// MAXFILESIZE reaches the engine: an article without Lines: whose body never ends is abandoned
// once its file grows past the limit, and the file is gone.
TEST_F(AppRun, AFileGrowingPastTheMaximumSizeIsAbandoned) {
    SetDword(kModeKey, "MAXFILESIZE", 1000000);
    postenc::PostOptions options;
    options.group = kGroup;
    std::vector<postenc::Article> post =
        postenc::UuencodedPost({"endless.bin", Bytes(9000, 91)}, 1, options);
    // Without a Lines header, the length of the endless body cannot be known ahead, so only the
    // size limit can stop it.
    std::erase_if(post[0].headers,
                  [](const postenc::Header& header) { return header.name == "Lines"; });
    const uint64_t number = postenc::AddToSpool(spool_, kGroup, post).at(0);
    server_.EndlessArticle(kGroup, number);
    auto app = StartApplication();
    ASSERT_NO_FATAL_FAILURE(RunOnce(*app));
    EXPECT_TRUE(view_.Logged(
        kStatusLog,
        "Error Decoding File: endless.bin - Larger than the Maximum File Size of 1000000 Bytes"))
        << testing::PrintToString(view_.everLogged[kStatusLog]);
    EXPECT_FALSE(std::filesystem::exists(GroupDirectory() / "endless.bin"));
    // Both the finished name and the hidden part file must be gone.
    EXPECT_FALSE(std::filesystem::exists(GroupDirectory() / ".endless.bin.gwpart"));
    EXPECT_EQ(CacheLines(), 0u);
}

TEST(SubjectLedger, HeldSubjectsReachTheCacheOnlyWithTheirCompletePost) {
    TempDir dir;
    SubjectLedger ledger((dir / "cache").string());
    EXPECT_EQ(ledger.Offer("FILE.BIN (1/2)"), SubjectLedger::Verdict::kAccept);
    // A subject that is held (offered but not settled) is rejected when offered again in the same
    // run.
    EXPECT_EQ(ledger.Offer("FILE.BIN (1/2)"), SubjectLedger::Verdict::kReject) << "held";
    EXPECT_EQ(ledger.Offer("FILE.BIN (2/2)"), SubjectLedger::Verdict::kAccept);
    EXPECT_EQ(ledger.Offer("OTHER.BIN (1/1)"), SubjectLedger::Verdict::kAccept);
    // Settling with false lets go of the whole FILE.BIN post, both parts, leaving only OTHER.BIN
    // held.
    ledger.Settle("FILE.BIN (2/2)", false);
    EXPECT_EQ(ledger.HeldCount(), 1u);
    EXPECT_EQ(ledger.Offer("FILE.BIN (1/2)"), SubjectLedger::Verdict::kAccept) << "released";
    EXPECT_EQ(ledger.Offer("FILE.BIN (2/2)"), SubjectLedger::Verdict::kAccept);
    // A successful settle writes the post's subjects to the cache when the run ends. OTHER.BIN is
    // never settled, so it is not written.
    ledger.Settle("FILE.BIN (1/2)", true);
    ledger.EndRun();
    EXPECT_EQ(ledger.Offer("FILE.BIN (2/2)"), SubjectLedger::Verdict::kReject) << "cached";
    EXPECT_EQ(ledger.Offer("OTHER.BIN (1/1)"), SubjectLedger::Verdict::kAccept)
        << "an unfinished post is tried again by the next run";
    ledger.Close();
    // After Close, every offer answers kClosed.
    EXPECT_EQ(ledger.Offer("FILE.BIN (2/2)"), SubjectLedger::Verdict::kClosed);
    EXPECT_EQ(ReadFile(dir / "cache").find("OTHER"), std::string::npos);
}

// Past its cap the ledger lets go of the oldest post's subjects (saying so once per run), and a
// post it let go of is not cached when it ends.
TEST(SubjectLedger, HoldsNoMoreSubjectsThanItsCap) {
    using Verdict = SubjectLedger::Verdict;
    TempDir dir;
    // A cap of 3 held subjects. C (1/2) is the fourth, so the oldest post A is let go and
    // kAcceptAtCap is returned.
    SubjectLedger ledger((dir / "cache").string(), 3);
    EXPECT_EQ(ledger.Offer("A (1/2)"), Verdict::kAccept);
    EXPECT_EQ(ledger.Offer("B (1/3)"), Verdict::kAccept);
    EXPECT_EQ(ledger.Offer("B (2/3)"), Verdict::kAccept);
    EXPECT_EQ(ledger.Offer("C (1/2)"), Verdict::kAcceptAtCap);
    EXPECT_EQ(ledger.HeldCount(), 3u);
    // Re-offering A goes over the cap again, and B's two subjects go. The answer is plain kAccept,
    // because the cap is announced once per run.
    EXPECT_EQ(ledger.Offer("A (1/2)"), Verdict::kAccept) << "let go of, so new again";
    EXPECT_EQ(ledger.HeldCount(), 2u) << "both subjects of B went";
    // B was let go earlier, so settling it caches nothing and changes no count.
    ledger.Settle("B (2/3)", true);
    EXPECT_EQ(ledger.HeldCount(), 2u);
    ledger.EndRun();
    for (const char* subject : {"D (1/2)", "E (1/2)", "F (1/2)"}) {
        EXPECT_EQ(ledger.Offer(subject), Verdict::kAccept) << subject;
    }
    // EndRun empties the held subjects, so D, E and F fill the cap, and G, the fourth, brings
    // kAcceptAtCap again in the new run.
    EXPECT_EQ(ledger.Offer("G (1/2)"), Verdict::kAcceptAtCap) << "said again in the next run";
    ledger.Close();
    EXPECT_EQ(ReadFile(dir / "cache").find("B ("), std::string::npos);
}

}  // namespace
}  // namespace gw::test
