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
    std::shared_ptr<NzbQueue> Open() {
        auto queue = NzbQueue::Open((dir_ / "queue.db").string());
        EXPECT_TRUE(queue) << (queue ? "" : queue.error().text);
        return queue ? queue.value() : nullptr;
    }
    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / "in" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }
    int64_t Add(NzbQueue& queue, const std::string& name, int files, int segments) {
        auto id = queue.Add(Write(name, NzbOf(files, segments)), Downloads());
        EXPECT_TRUE(id) << (id ? "" : id.error().text);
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
    EXPECT_EQ(jobs[0].articles, 6u);
    EXPECT_EQ(jobs[0].missingArticles, 1u);
    EXPECT_EQ(jobs[0].doneBytes, 2000u);
    EXPECT_EQ(jobs[0].PercentDone(), 33);
    EXPECT_EQ(jobs[0].state, NzbJobState::kDownloading);
    queue->RunStarts();
    std::unique_ptr<PostJob> post = queue->NextPost();
    ASSERT_TRUE(post);
    EXPECT_EQ(Ids(*post), std::vector<std::string>{"f0.3@x"});
    EXPECT_EQ(post->nzbFile->doneBefore, 1u);
    EXPECT_EQ(post->nzbFile->missingBefore, 1u);
    EXPECT_EQ(post->nzbFile->name, "real.bin");
    EXPECT_EQ(post->nzbFile->size, 3000u);
    EXPECT_EQ(post->nzbFile->TemporaryPath(), jobs[0].directory + "/.nzbfile-0.gwpart");
}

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
    EXPECT_FALSE(running->nzbFile->ArticleDone(1));
    running.reset();
    EXPECT_EQ(queue->Jobs()[0].state, NzbJobState::kPaused);

    EXPECT_TRUE(queue->MoveUp(third));
    EXPECT_FALSE(queue->MoveUp(first));
    std::ofstream(queue->Jobs()[2].directory + "/.nzbfile-0.gwpart") << "partial";
    EXPECT_TRUE(queue->Remove(second));
    EXPECT_FALSE(fs::exists(Downloads() + "/second/.nzbfile-0.gwpart"));
    EXPECT_FALSE(queue->Remove(second));

    queue.reset();
    queue = Open();
    std::vector<std::string> names;
    for (const NzbJobStatus& job : queue->Jobs()) names.push_back(job.name);
    EXPECT_EQ(names, (std::vector<std::string>{"first", "third"}));
    std::unique_ptr<PostJob> post = queue->NextPost();
    ASSERT_TRUE(post);
    EXPECT_EQ(post->subject, "f0 (1/1)");  // third's: first is still paused
    EXPECT_EQ(post->nzbFile->directory, Downloads() + "/third");
    post->nzbFile->Ended(NzbFileOutcome::kCompleted);
    EXPECT_FALSE(queue->HasPosts());
    EXPECT_TRUE(queue->Resume(first));
    post = queue->NextPost();
    ASSERT_TRUE(post);
    EXPECT_EQ(Ids(*post), (std::vector<std::string>{"f0.2@x"}));

    // A file in progress when its job is removed leaves no temporary file either.
    const std::string temporary = post->nzbFile->TemporaryPath();
    EXPECT_TRUE(queue->Remove(first));
    std::ofstream(temporary) << "written after the removal";
    EXPECT_FALSE(post->nzbFile->ArticleDone(2));
    post.reset();
    EXPECT_FALSE(fs::exists(temporary));
}

}  // namespace
}  // namespace gw::test
