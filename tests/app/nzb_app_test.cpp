// NZB files through the application against the test news server: adding starts a run, the
// watched directory is looked at by the rate timer, an ended job's file is moved by a posted
// command, and a queue that cannot be opened turns NZB downloads off with its reason said.
#include <algorithm>
#include <filesystem>

#include "app_run_fixture.h"
#include "engine_api/process_engine.h"
#include "nzb/nzb_file_work.h"
#include "nzb_test_file.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

class NzbApp : public AppRun {};

TEST_F(NzbApp, AddingFilesStartsARunAndARefusedOneIsSaidWithItsLine) {
    WriteFile("good.nzb", NzbDocument("good", {2, 1}));
    WriteFile("broken.nzb", kMalformedNzb);
    auto app = StartApplication();

    app->AddNzbFiles({"good.nzb", "broken.nzb"});

    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].first, "broken.nzb: line 4: mismatched tag");
    EXPECT_EQ(view_.messages[0].second, "Open NZB");
    ASSERT_EQ(view_.nzbRows.size(), 1u);
    EXPECT_EQ(view_.nzbRows[0].status.name, "good");
    EXPECT_EQ(view_.nzbRows[0].status.files, 2u);
    EXPECT_TRUE(fs::is_directory("DOWNLOAD/good"));
    TickUntil(*app, [&] { return !app->running(); });
    JoinEngineThread();
    app->Tick();
    EXPECT_TRUE(view_.Logged(kStatusLog, "NZB file queued: good.nzb"));
    EXPECT_TRUE(view_.Logged(kStatusLog, "Stopping Download Engine")) << "adding started a run";
}

// NZBDIR names the watched directory; a job's end reaches the GUI thread as a posted command.
TEST_F(NzbApp, TheRateTimerLooksAtTheWatchedDirectoryAndAnEndedJobsFileMovesOn) {
    SetText(kModeKey, "NZBDIR", "./watch/");
    fs::create_directory("watch");
    WriteFile("watch/job.nzb", NzbDocument("job", {1}));
    fs::last_write_time("watch/job.nzb",
                        fs::file_time_type::clock::now() - 2 * NzbWatch::kLookInterval);
    auto app = StartApplication();
    ASSERT_FALSE(app->running());

    app->RateTick();

    EXPECT_TRUE(fs::exists("watch/queued/job.nzb"));
    TickUntil(*app, [&] { return !app->running(); });
    JoinEngineThread();
    app->Tick();
    EXPECT_TRUE(view_.Logged(kStatusLog, "Stopping Download Engine")) << "queuing started a run";

    // The server holds none of the job's articles: the job fails, and its file moves on.
    TickUntil(*app, [&] { return fs::exists("watch/failed/job.nzb"); });
    EXPECT_TRUE(fs::exists("watch/failed/job.nzb"));
    ASSERT_FALSE(view_.nzbRows.empty());
    EXPECT_EQ(view_.nzbRows[0].status.state, NzbJobState::kFailed);
}

TEST_F(NzbApp, AQueueThatCannotBeOpenedIsSaidOnceAndRefusesFiles) {
    fs::create_directory(kNzbQueueFile);
    WriteFile("good.nzb", NzbDocument("good", {1}));
    PostUuencoded("plain.bin", Bytes(3000, 7), 1);
    auto app = StartApplication();
    EXPECT_EQ(app->nzbQueue(), nullptr);
    const std::string problem =
        "NZB queue cannot be opened: ./nzbqueue.db: unable to open database file; NZB files are "
        "not downloaded in this run";

    RunOnce(*app);
    RunOnce(*app);
    app->AddNzbFiles({"good.nzb"});
    app->Command(command::kOpenNzb);  // said before a file is picked

    EXPECT_TRUE(fs::exists(GroupDirectory() / "plain.bin")) << "the groups are downloaded";
    EXPECT_EQ(std::count(view_.everLogged[kStatusLog].begin(), view_.everLogged[kStatusLog].end(),
                         problem),
              1);
    using Message = std::pair<std::string, std::string>;
    EXPECT_EQ(view_.messages, (std::vector<Message>{{problem, "Open NZB"}, {problem, "Open NZB"}}));
    EXPECT_FALSE(fs::exists("DOWNLOAD/good"));
}

}  // namespace
}  // namespace gw::test
