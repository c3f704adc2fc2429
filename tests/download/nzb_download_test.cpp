// NZB downloads end to end: the queue's files fetched by the engine's workers from the test news
// server by Message-ID, into the job's directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/engine_object.h"
#include "engine_api/process_engine.h"
#include "engine_harness.h"
#include "nzb/nzb_queue.h"
#include "nzb_download_fixture.h"
#include "temp_dir.h"
#include "tools/postenc/nzb_writer.h"
#include "wait_until.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

TEST_F(NzbDownload, ObfuscatedYencPostsDownloadByteExactByMessageId) {
    std::vector<PostedFile> files = {
        {"first.bin", EngineHarness::Bytes(30000, 1), 4},
        {"second part.bin", EngineHarness::Bytes(70001, 2), 3},
        {"third.bin", EngineHarness::Bytes(5000, 3), 1},
    };
    const NzbJobStatus job = Download(PostNzb("Season Pack.nzb", files));

    EXPECT_EQ(job.state, NzbJobState::kCompleted);
    EXPECT_EQ(job.directory, (h.dir() / "DOWNLOAD" / "Season Pack").string());
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(job.directory)) {
        if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"first.bin", "second part.bin", "third.bin"}));
    for (const PostedFile& file : files) {
        EXPECT_TRUE(ReadFile(fs::path(job.directory) / file.name) == file.bytes) << file.name;
        const std::string description =
            ReadFile(fs::path(job.directory) / "DSC" / (file.name + ".DSC"));
        EXPECT_EQ(description.size(), 33u) << "a hex subject and its zero byte";
    }
    // Every article asked for once by its Message-ID, and no group selected.
    std::vector<std::string> bodies = BodyCommands();
    EXPECT_EQ(bodies.size(), 8u);
    for (const auto& connection : h.server().Connections()) {
        for (const std::string& command : connection.commands) {
            EXPECT_FALSE(command.starts_with("GROUP")) << command;
        }
    }
    EXPECT_TRUE(h.ErrorTexts(kErrorNzbFile).empty());
}

TEST_F(NzbDownload, MissingArticlesLeaveZerosAtTheirRangesAndTheFileIsReportedDamaged) {
    const std::string bytes = EngineHarness::Bytes(50000, 4);
    std::vector<PostedFile> files = {
        {"damaged.bin", bytes, 5},
        {"gone.bin", EngineHarness::Bytes(9000, 5), 3},
    };
    postenc::NzbQuirks quirks;
    quirks.dropped = {4};  // a gap in the NZB: known missing before the download
    const std::string nzb = PostNzb("broken.nzb", files, quirks);
    h.server().MissingMessageId("<" + files[0].ids[1] + ">");  // part 2 gone from the server
    for (const std::string& id : files[1].ids) h.server().MissingMessageId("<" + id + ">");

    const NzbJobStatus job = Download(nzb);

    EXPECT_EQ(job.state, NzbJobState::kDamaged);
    EXPECT_EQ(job.missingArticles, 5u);  // two of the first file, all three of the second
    const std::string written = ReadFile(fs::path(job.directory) / "damaged.bin");
    ASSERT_EQ(written.size(), bytes.size());
    constexpr size_t kPart = 10000;
    for (size_t part = 0; part < 5; ++part) {
        const std::string piece = written.substr(part * kPart, kPart);
        if (part == 1 || part == 3) {
            EXPECT_EQ(piece, std::string(kPart, '\0')) << "part " << part + 1;
        } else {
            EXPECT_TRUE(piece == bytes.substr(part * kPart, kPart)) << "part " << part + 1;
        }
    }
    EXPECT_FALSE(fs::exists(fs::path(job.directory) / "gone.bin"));
    for (const auto& entry : fs::directory_iterator(job.directory)) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".gwpart")) << entry.path();
    }
    const std::vector<std::string> reported = h.ErrorTexts(kErrorNzbFile);
    EXPECT_NE(std::find(reported.begin(), reported.end(), "damaged.bin - 2 of 5 articles missing"),
              reported.end());
    EXPECT_EQ(std::count_if(reported.begin(), reported.end(),
                            [](const std::string& text) {
                                return text.find("all 3 articles missing") != std::string::npos;
                            }),
              1);
}

// A connection cut in the middle of an article is no missing article: the file waits, and the
// next run goes on with that article.
TEST_F(NzbDownload, AFileCutOffByItsConnectionGoesOnInTheNextRun) {
    std::vector<PostedFile> files = {{"cut.bin", EngineHarness::Bytes(30000, 8), 3}};
    const std::string nzb = PostNzb("cut.nzb", files);
    h.server().CutArticleAfter(kGroup, files[0].numbers[1], 2000);

    NzbJobStatus job = Download(nzb);
    EXPECT_EQ(job.state, NzbJobState::kDownloading);
    EXPECT_EQ(job.missingArticles, 0u);
    EXPECT_FALSE(fs::exists(fs::path(job.directory) / "cut.bin"));
    const std::vector<std::string> reported = h.ErrorTexts(kErrorNzbFile);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0],
              "cut.bin - the connection was lost; the file goes on from there in the next run");

    h.server().ClearFaults();
    const size_t asked = BodyCommands().size();
    RunQueue();
    job = queue_->Jobs().front();
    EXPECT_EQ(job.state, NzbJobState::kCompleted);
    EXPECT_TRUE(ReadFile(fs::path(job.directory) / "cut.bin") == files[0].bytes);
    const std::vector<std::string> bodies = BodyCommands();
    EXPECT_EQ(std::vector<std::string>(bodies.begin() + static_cast<long>(asked), bodies.end()),
              (std::vector<std::string>{"BODY <" + files[0].ids[1] + ">",
                                        "BODY <" + files[0].ids[2] + ">"}));
}

// A file fetched whole in one run keeps the CRC-32 its articles' checked CRCs make up, which
// the check of the set compares without reading the file; a file taken up again in a later run
// has none. Both survive a restart.
TEST_F(NzbDownload, FilesFetchedWholeKeepTheCrcTheirArticlesMakeUp) {
    std::vector<PostedFile> files = {
        {"parts.bin", EngineHarness::Bytes(30000, 90), 4},
        {"single.bin", EngineHarness::Bytes(5000, 91), 1},
        {"resumed.bin", EngineHarness::Bytes(30000, 92), 3},
    };
    const std::string nzb = PostNzb("crc.nzb", files);
    h.server().CutArticleAfter(kGroup, files[2].numbers[1], 2000);
    const int64_t id = Download(nzb).id;
    h.server().ClearFaults();
    RunQueue();

    const auto crcOf = [](const std::string& bytes) {
        return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                           static_cast<uInt>(bytes.size())));
    };
    const std::map<std::string, std::optional<uint32_t>> expected = {
        {"parts.bin", crcOf(files[0].bytes)},
        {"single.bin", crcOf(files[1].bytes)},
        {"resumed.bin", std::nullopt},
    };
    for (int opening = 0; opening < 2; ++opening) {
        std::map<std::string, std::optional<uint32_t>> kept;
        for (const NzbCompletedFile& file : queue_->CompletedFiles(id))
            kept[file.name] = file.crc32;
        EXPECT_EQ(kept, expected) << "opening " << opening;
        queue_.reset();
        OpenQueue();
    }
}

// A file's content signature is the same whichever way the file came: a file fetched by the
// scan is not fetched again through an NZB, and the other way round.
TEST_F(NzbDownload, AFileFetchedOneWayIsADuplicateTheOtherWay) {
    std::vector<PostedFile> scannedFirst = {{"scanned.bin", EngineHarness::Bytes(20000, 6), 2}};
    const std::string firstNzb = PostNzb("scanned.nzb", scannedFirst, {}, false);
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));
    ASSERT_TRUE(ReadFile(h.GroupDirectory(kGroup) / "scanned.bin") == scannedFirst[0].bytes);

    const NzbJobStatus again = Download(firstNzb);
    EXPECT_EQ(again.state, NzbJobState::kCompleted);
    EXPECT_FALSE(fs::exists(fs::path(again.directory) / "scanned.bin"));

    std::vector<PostedFile> nzbFirst = {{"listed.bin", EngineHarness::Bytes(20000, 7), 2}};
    const NzbJobStatus listed = Download(PostNzb("listed.nzb", nzbFirst, {}, false));
    ASSERT_TRUE(ReadFile(fs::path(listed.directory) / "listed.bin") == nzbFirst[0].bytes);
    // The group holds both posts by now; the scan finds the NZB's file known already.
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));
    EXPECT_FALSE(fs::exists(h.GroupDirectory(kGroup) / "listed.bin"));
    const std::vector<std::string> duplicates = h.ErrorTexts(kErrorPostAbandoned);
    for (const char* expected :
         {"scanned.bin - Already Downloaded", "listed.bin - Already Downloaded"}) {
        EXPECT_NE(std::find(duplicates.begin(), duplicates.end(), expected), duplicates.end())
            << expected;
    }
}

// A process killed in the middle of an NZB job leaves its finished articles recorded: the next
// start fetches only what was still to fetch, plus the articles that were on their way (up to a
// pipeline's depth per connection).
TEST_F(NzbDownload, AKilledDownloadGoesOnWhereItStoppedAtTheNextStart) {
    std::vector<PostedFile> files;
    for (int index = 0; index < 40; ++index) {
        files.push_back({"file" + std::to_string(index) + ".bin",
                         EngineHarness::Bytes(6000, 100 + static_cast<uint32_t>(index)), 2});
    }
    const std::string nzb = PostNzb("forty.nzb", files);
    h.server().DelayEveryLine(std::chrono::milliseconds(4));
    const std::vector<std::string> fetch = {GW_FETCH_PATH, h.dir().string(),
                                            std::to_string(h.server().port()), "--nzb", nzb};
    {
        ChildProcess first(fetch);
        ASSERT_TRUE(WaitUntil([&] { return BodyCommands().size() >= 30; }, kWaitBound));
        first.Signal(SIGKILL);
        ASSERT_TRUE(first.Wait(kWaitBound).has_value());
    }
    ASSERT_TRUE(h.server().WaitForAllClosed(kWaitBound));
    const std::vector<testnews::NewsServer::Connection> killed = h.server().Connections();
    std::set<std::string> sentBefore;
    // The articles each connection had asked for last, as many as a worker keeps outstanding:
    // answered, but maybe not yet stored.
    std::set<std::string> inFlight;
    for (const auto& connection : killed) {
        std::vector<std::string> bodies;
        for (const std::string& command : connection.commands) {
            if (!IsBody(command)) continue;
            sentBefore.insert(command);
            bodies.push_back(command);
        }
        const size_t outstanding = std::min<size_t>(bodies.size(), kDefaultPipeline);
        inFlight.insert(bodies.end() - static_cast<std::ptrdiff_t>(outstanding), bodies.end());
    }
    ASSERT_LT(sentBefore.size(), 80u) << "the first process ended before it was killed";

    h.server().ClearFaults();
    ChildProcess second(fetch);
    const std::optional<int> status = second.Wait(kWaitBound);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << second.errors();

    std::set<std::string> sentAfter;
    std::vector<std::string> askedAgain;
    for (const auto& connection : h.server().Connections()) {
        if (connection.id <= static_cast<int>(killed.size())) continue;
        for (const std::string& command : connection.commands) {
            if (!IsBody(command)) continue;
            EXPECT_TRUE(sentAfter.insert(command).second) << "asked twice: " << command;
            if (sentBefore.count(command) != 0) askedAgain.push_back(command);
        }
    }
    EXPECT_LE(askedAgain.size(), kWorkers * size_t{kDefaultPipeline});
    for (const std::string& command : askedAgain) {
        EXPECT_EQ(inFlight.count(command), 1u) << "fetched again though finished: " << command;
    }
    EXPECT_EQ(sentBefore.size() + sentAfter.size() - askedAgain.size(), 80u);
    const fs::path directory = h.dir() / "DOWNLOAD" / "forty";
    for (const PostedFile& file : files) {
        EXPECT_TRUE(ReadFile(directory / file.name) == file.bytes) << file.name;
    }
}

}  // namespace
}  // namespace gw::test
