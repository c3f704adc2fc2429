/*
 * Tests NzbQueue against a queue database in a temporary directory, using NZB text built by the
 * NzbOf helpers. A test adds jobs, takes posts with NextPost, reports each article as done or
 * missing, and ends files with an outcome. It often reopens the queue on the same database to
 * check what survives a restart. The HopelessJobs fixture covers PAR2 sets: the index is fetched
 * first, recovery volumes are held back, and a job is paused when more articles are missing than
 * its blocks can repair.
 */
#include "nzb/nzb_queue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nzb_text.h"
#include "temp_dir.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

// Files "f0", "f1", ... each with segments 1..`segments` of 1000 bytes ("<file>.<n>@x").
std::string NzbOf(int files, int segments) {
    // For NzbOf(2, 3) this builds files "f0 (1/3)" and "f1 (1/3)", each with segments 1 to 3 of
    // 1000 bytes, such as "f1.2@x".
    std::string text;
    for (int file = 0; file < files; ++file) {
        std::string list;
        for (int number = 1; number <= segments; ++number) {
            list += Segment(number, "1000",
                            "f" + std::to_string(file) + "." + std::to_string(number) + "@x");
        }
        text += File(
            "subject=\"f" + std::to_string(file) + " (1/" + std::to_string(segments) + ")\"", list);
    }
    return Nzb(text);
}

class NzbQueueTest : public ::testing::Test {
  protected:
    // Every call opens the same queue.db, so a second Open sees what the first one stored; on
    // failure the test is marked failed and nullptr is returned.
    std::shared_ptr<NzbQueue> Open(NzbQueueRules rules = {}) {
        auto queue = NzbQueue::Open((dir_ / "queue.db").string(), rules);
        EXPECT_TRUE(queue) << (queue ? "" : queue.error().text);
        return queue ? queue.value() : nullptr;
    }
    std::string Write(const std::string& name, const std::string& text) {
        // Files go under "in", and nested names create their directories, so "again/show.nzb" can
        // sit beside "show.nzb".
        const fs::path path = dir_ / "in" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }
    int64_t Add(NzbQueue& queue, const std::string& name, int files, int segments) {
        auto id = queue.Add(Write(name, NzbOf(files, segments)), Downloads());
        EXPECT_TRUE(id) << (id ? "" : id.error().text);
        // A failed Add yields 0, which matches no real job id.
        return id ? id.value() : 0;
    }
    std::string Downloads() const { return (dir_ / "downloads").string(); }
    // The Message-IDs still to fetch of the post's file.
    static std::vector<std::string> Ids(const PostJob& post) {
        std::vector<std::string> ids;
        for (const NzbArticle& article : post.nzbFile->articles) ids.push_back(article.messageId);
        return ids;
    }

    TempDir dir_;
};

// The job's directory and name come from the NZB's file name: a repeat gets " (2)" and the braced
// part of "Clip{{secret}}" is left out of the name.
TEST_F(NzbQueueTest, EachJobGetsADirectoryOfItsOwnAndMalformedFilesQueueNothing) {
    auto queue = Open();
    Add(*queue, "show.nzb", 1, 1);
    const std::string second = Write("again/show.nzb", NzbOf(1, 1));
    ASSERT_TRUE(queue->Add(second, Downloads()));
    Add(*queue, "Clip{{secret}}.NZB", 1, 1);

    const std::vector<NzbJobStatus> jobs = queue->Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].directory, Downloads() + "/show");
    EXPECT_EQ(jobs[1].directory, Downloads() + "/show (2)");
    EXPECT_EQ(jobs[2].name, "Clip");
    for (const NzbJobStatus& job : jobs) EXPECT_TRUE(fs::is_directory(job.directory));

    const std::string broken = Write("broken.nzb", "<nzb>\n<file subject=\"x\">\n</nzb>\n");
    auto refused = queue->Add(broken, Downloads());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text.find("broken.nzb: line 3"), std::string::npos)
        << refused.error().text;
    EXPECT_EQ(queue->Jobs().size(), 3u);
    // A refused NZB leaves no job and no download directory behind.
    EXPECT_FALSE(fs::exists(Downloads() + "/broken"));
}

TEST_F(NzbQueueTest, ARestartGoesOnAtTheArticleWhereTheLastProcessStopped) {
    {
        auto queue = Open();
        Add(*queue, "job.nzb", 2, 3);
        std::unique_ptr<PostJob> post = queue->NextPost();
        ASSERT_TRUE(post && post->nzbFile);
        EXPECT_EQ(post->subject, "f0 (1/3)");
        EXPECT_EQ(Ids(*post), (std::vector<std::string>{"f0.1@x", "f0.2@x", "f0.3@x"}));
        // A true result tells the worker to go on with the next article.
        EXPECT_TRUE(post->nzbFile->ArticleDone(1));
        EXPECT_TRUE(post->nzbFile->ArticleMissing(2));
        post->nzbFile->Named("real.bin", 3000);
        post.reset();  // the worker stopped before the file's end
        // Given back during a run, the file waits for the next one.
        std::unique_ptr<PostJob> next = queue->NextPost();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->subject, "f1 (1/3)");
        next.reset();
        EXPECT_FALSE(queue->HasPosts());
    }
    auto queue = Open();
    const std::vector<NzbJobStatus> jobs = queue->Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    // The done and the missing article count 1000 bytes each, so 2000 of 6000 bytes gives 33
    // percent.
    EXPECT_EQ(jobs[0].articles, 6u);
    EXPECT_EQ(jobs[0].missingArticles, 1u);
    EXPECT_EQ(jobs[0].doneBytes, 2000u);
    EXPECT_EQ(jobs[0].PercentDone(), 33);
    EXPECT_EQ(jobs[0].state, NzbJobState::kDownloading);
    // RunStarts makes files given back in the earlier run available again.
    queue->RunStarts();
    std::unique_ptr<PostJob> post = queue->NextPost();
    ASSERT_TRUE(post);
    // Articles 1 and 2 are already settled, so only the third is handed out, and the name and size
    // from Named come back from the database.
    EXPECT_EQ(Ids(*post), std::vector<std::string>{"f0.3@x"});
    EXPECT_EQ(post->nzbFile->doneBefore, 1u);
    EXPECT_EQ(post->nzbFile->missingBefore, 1u);
    EXPECT_EQ(post->nzbFile->name, "real.bin");
    EXPECT_EQ(post->nzbFile->size, 3000u);
    EXPECT_EQ(post->nzbFile->TemporaryPath(), jobs[0].directory + "/.nzbfile-0.gwpart");
}

// A duplicate counts as whole, so it does not damage a job. A job is damaged when some file failed
// or was damaged, and failed only when every file failed.
TEST_F(NzbQueueTest, AJobEndsWithWhatItsFilesBecame) {
    struct Case {
        const char* name;
        std::vector<NzbFileOutcome> outcomes;
        NzbJobState state;
    };
    const Case cases[] = {
        {"every file whole",
         {NzbFileOutcome::kCompleted, NzbFileOutcome::kDuplicate},
         NzbJobState::kCompleted},
        {"one damaged",
         {NzbFileOutcome::kCompleted, NzbFileOutcome::kDamaged},
         NzbJobState::kDamaged},
        {"one not created",
         {NzbFileOutcome::kFailed, NzbFileOutcome::kCompleted},
         NzbJobState::kDamaged},
        {"none created", {NzbFileOutcome::kFailed, NzbFileOutcome::kFailed}, NzbJobState::kFailed},
    };
    auto queue = Open();
    std::vector<NzbJobStatus> ended;
    // The callback should fire once per job, after its last file ends; the two posts per case
    // follow from two files of one segment each.
    queue->OnJobEnded([&ended](const NzbJobStatus& job) { ended.push_back(job); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ended.clear();
        const int64_t id = Add(*queue, std::string(c.name) + ".nzb", 2, 1);
        for (NzbFileOutcome outcome : c.outcomes) {
            std::unique_ptr<PostJob> post = queue->NextPost();
            ASSERT_TRUE(post);
            post->nzbFile->Ended(outcome);
        }
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].id, id);
        EXPECT_EQ(ended[0].state, c.state);
        // An ended job reports 100 percent whatever its outcome.
        EXPECT_EQ(ended[0].PercentDone(), 100);
    }
    EXPECT_FALSE(queue->HasPosts());
}

TEST_F(NzbQueueTest, PauseOrderAndRemovalSteerWhatTheWorkersTake) {
    auto queue = Open();
    const int64_t first = Add(*queue, "first.nzb", 1, 2);
    const int64_t second = Add(*queue, "second.nzb", 1, 1);
    const int64_t third = Add(*queue, "third.nzb", 1, 1);

    // A paused job's file in progress stops after its current article.
    std::unique_ptr<PostJob> running = queue->NextPost();
    ASSERT_TRUE(running);
    EXPECT_TRUE(queue->Pause(first));
    // The false result only tells the worker to stop; article 1 is still recorded, which is why
    // first resumes at f0.2 later.
    EXPECT_FALSE(running->nzbFile->ArticleDone(1));
    running.reset();
    EXPECT_EQ(queue->Jobs()[0].state, NzbJobState::kPaused);

    // After this the order is first, third, second; first is already at the top, so it cannot move
    // up.
    EXPECT_TRUE(queue->MoveUp(third));
    EXPECT_FALSE(queue->MoveUp(first));
    // Jobs()[2] is now second, whose directory gets a partial file that Remove must delete.
    std::ofstream(queue->Jobs()[2].directory + "/.nzbfile-0.gwpart") << "partial";
    EXPECT_TRUE(queue->Remove(second));
    EXPECT_FALSE(fs::exists(Downloads() + "/second/.nzbfile-0.gwpart"));
    // Removing an id that is already gone is refused.
    EXPECT_FALSE(queue->Remove(second));

    queue.reset();
    queue = Open();
    std::vector<std::string> names;
    for (const NzbJobStatus& job : queue->Jobs()) names.push_back(job.name);
    // The new order and the removal were stored and survive reopening.
    EXPECT_EQ(names, (std::vector<std::string>{"first", "third"}));
    std::unique_ptr<PostJob> post = queue->NextPost();
    ASSERT_TRUE(post);
    EXPECT_EQ(post->subject, "f0 (1/1)");  // third's: first is still paused
    EXPECT_EQ(post->nzbFile->directory, Downloads() + "/third");
    post->nzbFile->Ended(NzbFileOutcome::kCompleted);
    // The only job left is paused, so no post is available until Resume.
    EXPECT_FALSE(queue->HasPosts());
    EXPECT_TRUE(queue->Resume(first));
    post = queue->NextPost();
    ASSERT_TRUE(post);
    EXPECT_EQ(Ids(*post), (std::vector<std::string>{"f0.2@x"}));

    // A file in progress when its job is removed leaves no temporary file either.
    const std::string temporary = post->nzbFile->TemporaryPath();
    EXPECT_TRUE(queue->Remove(first));
    // The file is written after Remove but while the post is still held; releasing the post must
    // still delete it.
    std::ofstream(temporary) << "written after the removal";
    EXPECT_FALSE(post->nzbFile->ArticleDone(2));
    post.reset();
    EXPECT_FALSE(fs::exists(temporary));
}

// A file listed under a subject with the segments of these numbers.
struct ListedFile {
    std::string subject;
    std::vector<int> numbers;
};

// Segments of 1000 bytes, file K's segment N as "fK.N@x".
std::string NzbOf(const std::vector<ListedFile>& files) {
    std::string text;
    for (size_t file = 0; file < files.size(); ++file) {
        std::string list;
        for (int number : files[file].numbers) {
            list += Segment(number, "1000",
                            "f" + std::to_string(file) + "." + std::to_string(number) + "@x");
        }
        text += File("subject=\"" + files[file].subject + "\"", list);
    }
    return Nzb(text);
}

// For example, Numbers(3) is {1, 2, 3}; zero or less gives an empty list.
std::vector<int> Numbers(int count) {
    std::vector<int> numbers;
    for (int number = 1; number <= count; ++number) numbers.push_back(number);
    return numbers;
}

// A set of two archive volumes, the PAR2 index and two PAR2 volumes of 1 and 2 blocks.
const std::vector<ListedFile> kRepairableSet = {
    {"[1/5] - &quot;set.part1.rar&quot; yEnc (1/6)", Numbers(6)},
    {"set.part2.rar (1/6)", Numbers(6)},
    {"set.par2 (1/1)", Numbers(1)},
    {"[4/5] - &quot;set.vol00+01.par2&quot; yEnc (1/2)", Numbers(2)},
    {"set.vol01+02.par2 (1/3)", Numbers(3)},
};
// Positions in kRepairableSet, which match the file indexes the queue reports.
constexpr size_t kPart1 = 0, kPart2 = 1, kIndex = 2, kOneBlock = 3, kTwoBlocks = 4;

class HopelessJobs : public NzbQueueTest {
  protected:
    int64_t AddFiles(NzbQueue& queue, const std::string& name,
                     const std::vector<ListedFile>& files) {
        auto id = queue.Add(Write(name, NzbOf(files)), Downloads());
        EXPECT_TRUE(id) << (id ? "" : id.error().text);
        return id ? id.value() : 0;
    }
    // Every post the queue hands out now, in the order the NZB lists their files.
    static std::vector<std::unique_ptr<PostJob>> TakeAll(NzbQueue& queue) {
        std::vector<std::unique_ptr<PostJob>> posts;
        while (std::unique_ptr<PostJob> post = queue.NextPost()) posts.push_back(std::move(post));
        std::sort(posts.begin(), posts.end(), [](const auto& a, const auto& b) {
            return a->nzbFile->fileIndex() < b->nzbFile->fileIndex();
        });
        return posts;
    }
    // The first `count` articles still to fetch of the file are missing; false when the last
    // one told the worker to stop.
    static bool Missing(PostJob& post, int count) {
        bool goOn = true;
        for (int at = 0; at < count; ++at) {
            goOn = post.nzbFile->ArticleMissing(post.nzbFile->articles[at].number);
        }
        return goOn;
    }
    static std::string StatusOf(NzbQueue& queue, int64_t id) {
        for (const NzbJobStatus& job : queue.Jobs()) {
            if (job.id == id) return NzbJobStatusText(job);
        }
        // Returned for an id that is not in Jobs().
        return "no such job";
    }
};

// Equal is not hopeless, one more is; a volume's own losses lower its blocks, never below none;
// without PAR2 only a damaged archive is hopeless.
TEST_F(HopelessJobs, ArePausedWhenMoreIsMissingThanTheRecoveryBlocksRepair) {
    struct Case {
        const char* label;
        std::vector<ListedFile> files;
        std::vector<std::pair<size_t, int>> missing;  // file, articles
        bool pauseHopeless;
        std::string status;
    };
    // Part 2 lists 1, 2, 5 and 6, so 2 articles are missing before anything is fetched. In
    // hopelessGaps, part 1 lists only 1 and 6, which is 4 missing (2 to 5): more than 3 blocks at
    // once.
    std::vector<ListedFile> withGaps = kRepairableSet;
    withGaps[kPart2].numbers = {1, 2, 5, 6};  // 3 and 4 are missing before anything is fetched
    std::vector<ListedFile> hopelessGaps = kRepairableSet;
    hopelessGaps[kPart1].numbers = {1, 6};
    // Worked cases: 3 missing against 3 blocks goes on, while 4 pauses. When the two-block volume
    // loses one article it counts 1 block, leaving 2 in all, and its loss is not counted as
    // missing. When the one-block volume loses two it drops to 0, not below. A lost index article
    // changes neither count.
    const Case cases[] = {
        {"as many missing as blocks",
         kRepairableSet,
         {{kPart1, 2}, {kPart2, 1}},
         true,
         "Downloading"},
        {"one more missing than blocks",
         kRepairableSet,
         {{kPart1, 4}},
         true,
         "Paused: 4 articles missing, 3 recovery blocks available"},
        {"a volume that lost an article",
         kRepairableSet,
         {{kTwoBlocks, 1}, {kPart2, 3}},
         true,
         "Paused: 3 articles missing, 2 recovery blocks available"},
        {"a volume lost more articles than it has blocks",
         kRepairableSet,
         {{kOneBlock, 2}, {kPart1, 3}},
         true,
         "Paused: 3 articles missing, 2 recovery blocks available"},
        {"the index lost an article",
         kRepairableSet,
         {{kIndex, 1}, {kPart2, 3}},
         true,
         "Downloading"},
        {"gaps in the NZB and missing articles",
         withGaps,
         {{kPart1, 2}},
         true,
         "Paused: 4 articles missing, 3 recovery blocks available"},
        {"gaps in the NZB alone",
         hopelessGaps,
         {},
         true,
         "Paused: 4 articles missing, 3 recovery blocks available"},
        {"no PAR2, an archive volume lost an article",
         {{"clip.7z.001 (1/3)", Numbers(3)},
          {"clip.7z.002 (1/3)", Numbers(3)},
          {"readme.txt (1/1)", Numbers(1)}},
         {{1, 1}},
         true,
         "Paused: 1 articles missing, 0 recovery blocks available"},
        {"no PAR2, a plain file lost an article beside archives",
         {{"clip.7z.001 (1/3)", Numbers(3)}, {"readme.txt (1/2)", Numbers(2)}},
         {{1, 1}},
         true,
         "Downloading"},
        {"no PAR2, plain files only",
         {{"film.mkv (1/3)", Numbers(3)}, {"film.nfo (1/1)", Numbers(1)}},
         {{0, 3}, {1, 1}},
         true,
         "Downloading"},
        {"pausing turned off", kRepairableSet, {{kPart1, 6}}, false, "Downloading"},
    };
    auto queue = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case uses the same queue, so the rule is set again for each one.
        queue->SetRules({.pauseHopeless = c.pauseHopeless});
        const int64_t id = AddFiles(*queue, std::string(c.label) + ".nzb", c.files);
        std::vector<std::unique_ptr<PostJob>> posts = TakeAll(*queue);
        // A job that is already hopeless when added is paused before any post is handed out.
        const bool pausedAtOnce = c.missing.empty() && c.status != "Downloading";
        ASSERT_EQ(posts.size(), pausedAtOnce ? 0 : c.files.size());
        bool goesOn = true;
        // Only the verdict of the last reported article is kept, which is the one that decides the
        // pause.
        for (const auto& [file, count] : c.missing) goesOn = Missing(*posts[file], count);
        EXPECT_EQ(StatusOf(*queue, id), c.status);
        if (!pausedAtOnce) {
            // The worker is told to stop exactly when this report paused the job.
            EXPECT_EQ(goesOn, c.status == "Downloading") << "the worker stops with the job";
        }
    }
}

// The PAR2 index of a job is fetched before its other files, which keep their listed order.
TEST_F(HopelessJobs, ThePar2IndexIsFetchedFirst) {
    auto queue = Open();
    AddFiles(*queue, "ordered.nzb", kRepairableSet);
    std::vector<uint32_t> order;
    while (std::unique_ptr<PostJob> post = queue->NextPost()) {
        order.push_back(post->nzbFile->fileIndex());
    }
    // The index (file 2) comes first; the rest keep the NZB's order.
    EXPECT_EQ(order, (std::vector<uint32_t>{kIndex, kPart1, kPart2, kOneBlock, kTwoBlocks}));
}

// With a post-processing attached, the PAR2 volumes wait until it asks for them; the job is
// handed over once everything else has ended, and ends when the processing says so, its unasked
// volumes left unfetched. The stage outlives a restart.
TEST_F(HopelessJobs, Par2VolumesWaitUntilTheCheckOfTheSetAsksForThem) {
    int64_t id = 0;
    {
        auto queue = Open();
        std::vector<int64_t> downloaded;
        std::vector<NzbJobStatus> ended;
        queue->OnJobDownloaded([&](int64_t job) { downloaded.push_back(job); });
        queue->OnJobEnded([&](const NzbJobStatus& job) { ended.push_back(job); });
        id = AddFiles(*queue, "set.nzb", kRepairableSet);
        std::vector<std::unique_ptr<PostJob>> posts = TakeAll(*queue);
        // The two recovery volumes are held back, so only three files are handed out.
        ASSERT_EQ(posts.size(), 3u) << "the index and the two archive volumes";
        EXPECT_FALSE(queue->HasPosts());
        for (auto& post : posts) post->nzbFile->Ended(NzbFileOutcome::kCompleted);
        // With every unheld file ended, the job is handed over once but not ended, since the check
        // may still ask for blocks.
        EXPECT_EQ(downloaded, std::vector<int64_t>{id});
        EXPECT_TRUE(ended.empty());
        EXPECT_TRUE(queue->MorePostsAwaited()) << "the check may still ask for volumes";
        NzbJobStatus status = queue->Jobs().front();
        EXPECT_EQ(status.state, NzbJobState::kCompleted);
        EXPECT_EQ(status.heldVolumes, 2u);
        EXPECT_EQ(status.PercentDone(), 100);
        EXPECT_FALSE(status.Ended()) << "its check is pending";

        queue->SetStageOf(id, SetStage::kFetchingBlocks, "fetching 2 recovery blocks");
        // Releasing the two-block volume makes it available; the second call fails because the
        // volume is already released and part 1 was never held.
        EXPECT_TRUE(queue->ReleaseVolumes(id, {kTwoBlocks}));
        EXPECT_FALSE(queue->ReleaseVolumes(id, {kTwoBlocks, kPart1})) << "nothing held among them";
        posts = TakeAll(*queue);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0]->nzbFile->fileIndex(), kTwoBlocks);
        posts[0]->nzbFile->Ended(NzbFileOutcome::kCompleted);
        // Each time the released files end, the job is handed over again.
        EXPECT_EQ(downloaded, (std::vector<int64_t>{id, id})) << "handed over again";
        queue->SetStageOf(id, SetStage::kRepairing, "repairing 40%");
    }
    {
        auto queue = Open();
        // A job handed over but not yet done is listed for processing after a restart, together
        // with its stage text.
        EXPECT_EQ(queue->JobsToProcess(), std::vector<int64_t>{id});
        EXPECT_EQ(queue->Jobs().front().stageText, "repairing 40%") << "stored with the stage";
        std::vector<NzbJobStatus> ended;
        queue->OnJobDownloaded([](int64_t) {});
        queue->OnJobEnded([&](const NzbJobStatus& job) { ended.push_back(job); });
        // Only the released volume was fetched; the other is held again after reopening.
        EXPECT_FALSE(queue->HasPosts()) << "the other volume is held again";
        // Setting kDone ends the job, fires OnJobEnded once and leaves no posts awaited.
        queue->SetStageOf(id, SetStage::kDone, "done");
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].state, NzbJobState::kCompleted);
        EXPECT_TRUE(ended[0].Ended());
        EXPECT_FALSE(queue->MorePostsAwaited());
    }
    auto queue = Open();
    EXPECT_TRUE(queue->JobsToProcess().empty());
    const NzbJobStatus status = queue->Jobs().front();
    EXPECT_EQ(status.stage, SetStage::kDone);
    // The volume that was never asked for counts as ended, so the counts match.
    EXPECT_EQ(status.filesEnded, status.files) << "the unasked volume ended as not fetched";
}

// The user's Resume goes on with what is missing; only a further missing article pauses the job
// again. The pause, its reason and the Resume outlive a restart, and so does everything fetched.
TEST_F(HopelessJobs, ResumeGoesOnAnywayUntilMoreIsMissing) {
    const std::string paused = "Paused: 4 articles missing, 3 recovery blocks available";
    int64_t id = 0;
    {
        auto queue = Open();
        id = AddFiles(*queue, "set.nzb", kRepairableSet);
        std::vector<std::unique_ptr<PostJob>> posts = TakeAll(*queue);
        ASSERT_EQ(posts.size(), kRepairableSet.size());
        EXPECT_TRUE(posts[kPart2]->nzbFile->ArticleDone(1));
        // 4 missing against 3 blocks pauses the job, and the last report returns false.
        EXPECT_FALSE(Missing(*posts[kPart1], 4));
        // Article 2 is still recorded as done; doneBefore is 2 after the restart.
        EXPECT_FALSE(posts[kPart2]->nzbFile->ArticleDone(2)) << "stops after its current article";
        posts.clear();  // the workers stop
        EXPECT_EQ(StatusOf(*queue, id), paused);
        EXPECT_FALSE(queue->HasPosts());
    }
    // Kept as it was, also while the queue would not pause it now.
    auto queue = Open({.pauseHopeless = false});
    EXPECT_EQ(StatusOf(*queue, id), paused);
    queue.reset();
    queue = Open();
    EXPECT_TRUE(queue->Resume(id));
    EXPECT_EQ(StatusOf(*queue, id), "Downloading");
    queue.reset();

    queue = Open();
    // The Resume is stored, so 4 missing against 3 blocks does not pause the job on reopening.
    EXPECT_EQ(StatusOf(*queue, id), "Downloading") << "the restart did not pause it again";
    std::vector<std::unique_ptr<PostJob>> posts = TakeAll(*queue);
    ASSERT_EQ(posts.size(), kRepairableSet.size());
    EXPECT_EQ(posts[kPart1]->nzbFile->missingBefore, 4u);
    EXPECT_EQ(posts[kPart2]->nzbFile->doneBefore, 2u);
    EXPECT_EQ(Ids(*posts[kPart2]).front(), "f1.3@x");
    EXPECT_TRUE(posts[kPart2]->nzbFile->ArticleDone(3));
    // The one-block volume's loss drops the blocks to 2 without adding a missing article, and the
    // job goes on even though 4 is more than 2.
    EXPECT_TRUE(Missing(*posts[kOneBlock], 1)) << "a volume's loss adds no missing article";
    EXPECT_EQ(StatusOf(*queue, id), "Downloading");

    // A fifth missing article now pauses the job again: 5 against 2 blocks.
    EXPECT_FALSE(Missing(*posts[kPart1], 1));
    EXPECT_EQ(StatusOf(*queue, id), "Paused: 5 articles missing, 2 recovery blocks available");
}

}  // namespace
}  // namespace gw::test
