// The watched NZB directory, with real files in a temporary directory and a real queue
// database: what a look queues, what waits, what is refused, and where a file goes when its job
// ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/command_ids.h"
#include "app/nzb_watch.h"
#include "app/status_board.h"
#include "engine/post_job.h"
#include "nzb/nzb_file_work.h"
#include "nzb_test_file.h"
#include "recording_view.h"
#include "temp_dir.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

constexpr char kWatched[] = "NZB";
constexpr char kDownloads[] = "DOWNLOAD/";

std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class NzbWatchTest : public ::testing::Test {
  protected:
    NzbWatchTest() { fs::create_directory(kWatched); }

    // A file in the watched directory; a settled one was last written two look intervals ago.
    static void Drop(const std::string& name, const std::string& content, bool settled = true) {
        const fs::path path = fs::path(kWatched) / name;
        WriteFile(path, content);
        if (settled) {
            fs::last_write_time(path,
                                fs::file_time_type::clock::now() - 2 * NzbWatch::kLookInterval);
        }
    }

    int Look() { return watch_->Look(kWatched, kDownloads); }

    // The status log's new lines; the posted commands are kept in commands_.
    std::vector<std::string> Said() {
        view_.lists[kStatusLog].clear();
        for (int command : board_.DrainInto(view_)) commands_.push_back(command);
        const auto& lines = view_.lists[kStatusLog];
        return {lines.begin(), lines.end()};
    }

    // Ends the next file the queue hands out, as a worker would.
    void EndNextFile(NzbFileOutcome outcome) {
        std::unique_ptr<PostJob> post = queue_->NextPost();
        ASSERT_TRUE(post && post->nzbFile);
        post->nzbFile->Ended(outcome);
    }

    TempDir dir_;
    ScopedWorkingDir cwd_{dir_.path()};
    std::shared_ptr<NzbQueue> queue_ = NzbQueue::Open("nzbqueue.db").value();
    StatusBoard board_;
    RecordingView view_;
    std::vector<int> commands_;
    std::unique_ptr<NzbWatch> watch_ = std::make_unique<NzbWatch>(*queue_, board_);
};

TEST_F(NzbWatchTest, SettledNzbFilesAreMovedToQueuedAndQueuedInNameOrder) {
    Drop("b.NZB.GZ", NzbDocument("b", {2}));  // not compressed: read as it is
    Drop("a.nzb", NzbDocument("a", {1, 1}));
    Drop("notes.txt", "not an NZB");
    Drop(".hidden.nzb", NzbDocument("h", {1}));
    fs::create_directory(fs::path(kWatched) / "folder.nzb");

    EXPECT_EQ(Look(), 2);

    EXPECT_EQ(Names(kWatched),
              (std::vector<std::string>{".hidden.nzb", "folder.nzb", "notes.txt", "queued"}));
    EXPECT_EQ(Names("NZB/queued"), (std::vector<std::string>{"a.nzb", "b.NZB.GZ"}));
    const std::vector<NzbJobStatus> jobs = queue_->Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].source, "NZB/queued/a.nzb");
    EXPECT_EQ(jobs[0].files, 2u);
    EXPECT_EQ(jobs[1].source, "NZB/queued/b.NZB.GZ");
    EXPECT_TRUE(fs::is_directory(jobs[1].directory)) << jobs[1].directory;
    EXPECT_EQ(Said(), (std::vector<std::string>{"NZB file queued: NZB/queued/a.nzb",
                                                "NZB file queued: NZB/queued/b.NZB.GZ"}));
    EXPECT_EQ(Look(), 0) << "each file is queued once";
}

TEST_F(NzbWatchTest, AMalformedFileGoesToFailedWithTheReadersErrorAndQueuesNothing) {
    Drop("broken.nzb", kMalformedNzb);

    EXPECT_EQ(Look(), 0);

    EXPECT_TRUE(queue_->Jobs().empty());
    EXPECT_EQ(Names("NZB/failed"), std::vector<std::string>{"broken.nzb"});
    EXPECT_TRUE(Names("NZB/queued").empty());
    const std::vector<std::string> said = Said();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0],
              "NZB/queued/broken.nzb: line 4: mismatched tag; moved to "
              "NZB/failed/broken.nzb");
}

// A file being written is not read half-way: fresh, or grown since the last look, it waits.
TEST_F(NzbWatchTest, AGrowingFileWaitsUntilItsSizeHoldsForALook) {
    const std::string document = NzbDocument("slow", {3});
    Drop("slow.nzb", document.substr(0, 100), false);
    EXPECT_EQ(Look(), 0) << "just written";
    Drop("slow.nzb", document.substr(0, 200), true);
    EXPECT_EQ(Look(), 0) << "grown since the last look, however old its time";
    Drop("slow.nzb", document, false);
    EXPECT_EQ(Look(), 0) << "grown again";
    EXPECT_EQ(Names(kWatched), std::vector<std::string>{"slow.nzb"});
    EXPECT_EQ(Look(), 1) << "the same size as at the last look";
    EXPECT_EQ(queue_->Jobs().size(), 1u);
}

TEST_F(NzbWatchTest, ANameTakenInQueuedGetsASuffixAndNothingIsOverwritten) {
    fs::create_directories("NZB/queued");
    WriteFile("NZB/queued/clash.nzb", "kept");
    WriteFile("NZB/queued/clash.nzb.gz", "kept too");
    WriteFile("NZB/queued/clash (2).nzb.gz", "kept as well");
    Drop("clash.nzb", NzbDocument("one", {1}));
    Drop("clash.nzb.gz", NzbDocument("two", {1}));

    EXPECT_EQ(Look(), 2);

    EXPECT_EQ(Names("NZB/queued"),
              (std::vector<std::string>{"clash (2).nzb", "clash (2).nzb.gz", "clash (3).nzb.gz",
                                        "clash.nzb", "clash.nzb.gz"}));
    EXPECT_EQ(ReadFile("NZB/queued/clash.nzb"), "kept");
    EXPECT_EQ(ReadFile("NZB/queued/clash.nzb.gz"), "kept too");
    EXPECT_EQ(ReadFile("NZB/queued/clash (2).nzb.gz"), "kept as well");
    EXPECT_EQ(ReadFile("NZB/queued/clash (2).nzb"), NzbDocument("one", {1}));
    EXPECT_EQ(ReadFile("NZB/queued/clash (3).nzb.gz"), NzbDocument("two", {1}));
}

// The queue tells of an ended job on the worker's thread (here the test's): the watcher posts a
// command, and the move happens when the GUI thread runs it.
TEST_F(NzbWatchTest, AnEndedJobsFileMovesToDoneOrFailedOnTheGuiThread) {
    struct Case {
        NzbFileOutcome outcome;
        const char* into;
        const char* state;
    };
    const Case cases[] = {
        {NzbFileOutcome::kCompleted, "done", "Completed"},
        {NzbFileOutcome::kDamaged, "failed", "Damaged"},
        {NzbFileOutcome::kFailed, "failed", "Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const std::string name = std::string(c.state) + ".nzb";
        Drop(name, NzbDocument(c.state, {1}));
        ASSERT_EQ(Look(), 1);
        Said();
        commands_.clear();

        EndNextFile(c.outcome);
        EXPECT_TRUE(fs::exists(fs::path("NZB/queued") / name)) << "not moved on the worker";
        Said();
        EXPECT_EQ(commands_, std::vector<int>{command::kNzbJobEnded});
        watch_->MoveEndedJobs(kWatched);

        EXPECT_FALSE(fs::exists(fs::path("NZB/queued") / name));
        const fs::path moved = fs::path(kWatched) / c.into / name;
        EXPECT_TRUE(fs::exists(moved));
        EXPECT_EQ(Said(), std::vector<std::string>{"NZB job " + std::string(c.state) + " " +
                                                   c.state + ": moved to " + moved.string()});
    }
}

// A file opened from elsewhere stays where it was; a job that ended while no watcher was told
// (the program ended first) has its file moved at the next start's first look.
TEST_F(NzbWatchTest, OnlyQueuedFilesMoveAndTheFirstLookCatchesUpOnEarlierEnds) {
    WriteFile("opened.nzb", NzbDocument("opened", {1}));
    ASSERT_TRUE(queue_->Add("opened.nzb", kDownloads));
    EndNextFile(NzbFileOutcome::kCompleted);
    watch_->MoveEndedJobs(kWatched);
    EXPECT_TRUE(fs::exists("opened.nzb"));

    Drop("earlier.nzb", NzbDocument("earlier", {1}));
    ASSERT_EQ(Look(), 1);
    watch_.reset();
    EndNextFile(NzbFileOutcome::kCompleted);
    watch_ = std::make_unique<NzbWatch>(*queue_, board_);
    Said();

    EXPECT_EQ(Look(), 0);
    EXPECT_EQ(Names("NZB/done"), std::vector<std::string>{"earlier.nzb"});
    EXPECT_TRUE(fs::exists("opened.nzb"));
    EXPECT_EQ(Said(), std::vector<std::string>{"NZB job earlier Completed: moved to "
                                               "NZB/done/earlier.nzb"});
}

// A problem that lasts (a file that cannot be moved) is said once, not at every look.
TEST_F(NzbWatchTest, AFileThatCannotBeMovedStaysAndItsProblemIsSaidOnce) {
    Drop("stuck.nzb", NzbDocument("stuck", {1}));
    WriteFile("NZB/queued", "a file where the directory should be");

    EXPECT_EQ(Look(), 0);
    EXPECT_EQ(Said(), std::vector<std::string>{"NZB/queued cannot be made: Not a directory"});
    EXPECT_EQ(Look(), 0);
    EXPECT_TRUE(Said().empty());
    EXPECT_TRUE(fs::exists("NZB/stuck.nzb"));

    fs::remove("NZB/queued");
    EXPECT_EQ(Look(), 1);
}

}  // namespace
}  // namespace gw::test
