#include "engine/post_assembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/header_scan.h"

namespace gw {
namespace {

std::string Describe(const PostJob& post) {
    std::string text = post.subject + "[";
    for (const ArticleRecord& record : post.parts) {
        if (text.back() != '[') text += ' ';
        text += std::to_string(record.part) + "@" + std::to_string(record.articleNumber);
    }
    return text + "]";
}

// Feeds the subjects as articles 1, 2, ... and describes what came out: each completed post
// with the article that completed it, then what is still pending.
std::string Assemble(const std::vector<std::string>& subjects) {
    PendingPosts pending;
    std::string done;
    for (size_t i = 0; i < subjects.size(); ++i) {
        std::unique_ptr<PostJob> job;
        auto article = static_cast<uint32_t>(i + 1);
        int result = pending.Add(MakeArticleRecord(subjects[i], "alt.test", article), job);
        EXPECT_EQ(result == 0, job != nullptr);
        if (job) done += std::to_string(article) + ":" + Describe(*job) + " ";
    }
    std::string waiting;
    for (const PostJob* post : pending.Posts()) waiting += Describe(*post) + " ";
    return "done " + done + "| pending " + waiting;
}

TEST(AddToPost, AssemblesPostsFromSubjectLines) {
    struct Case {
        std::vector<std::string> subjects;
        std::string outcome;
    };
    const Case cases[] = {
        {{"PICS (1/3) A.JPG", "PICS (2/3) B.JPG", "PICS (3/3) C.JPG"},
         "done 3:PICS (1/3) A.JPG[1@1 2@2 3@3] | pending "},
        // Part numbers that change width still join; what follows them must agree in length.
        {{"PICS (9/10) X", "PICS (10/10) X"}, "done | pending PICS (9/10) X[9@1 10@2] "},
        {{"PICS (9/10) XY", "PICS (10/10) X"},
         "done | pending PICS (9/10) XY[9@1] PICS (10/10) X[10@2] "},
        {{"SOME TEXT"}, "done 1:SOME TEXT[1@1] | pending "},
        {{"FILE (0/5)"}, "done | pending "},
        {{"PICS (1/3) A", "PICS (1/3) A"}, "done | pending PICS (1/3) A[1@1] PICS (1/3) A[1@2] "},
        {{"PICS (2/3) A", "PICS (7/3) A"}, "done | pending PICS (2/3) A[2@1] "},
        {{"PICS (3/3) A", "PICS (1/3) A", "PICS (2/3) A"},
         "done 3:PICS (3/3) A[1@2 2@3 3@1] | pending "},
        // A part posted twice is collected once, the first copy kept: the post completes only
        // with every part from 1 to its total.
        {{"PICS (1/3) A", "PICS (2/3) B", "PICS (2/3) C"}, "done | pending PICS (1/3) A[1@1 2@2] "},
        {{"X (1/3)", "X (2/3)", "X (2/3)", "X (3/3)"}, "done 4:X (1/3)[1@1 2@2 3@4] | pending "},
        // A part above its total that started a post is left out when the post completes.
        {{"X (5/2)", "X (1/2)", "X (2/2)"}, "done 3:X (5/2)[1@2 2@3] | pending "},
        // A part above its total starts a post of its own, or is dropped when a post matches.
        {{"X (3/0)"}, "done 1:X (3/0)[3@1] | pending "},
        {{"PICS (1/2) A", "PICS (5/2) A"}, "done | pending PICS (1/2) A[1@1] "},
        // The oldest matching post takes the record.
        {{"A (1/3) X", "A (1/3) Y", "A (2/3) Z"},
         "done | pending A (1/3) X[1@1 2@3] A (1/3) Y[1@2] "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Assemble(c.subjects), c.outcome) << c.subjects.front();
    }
}

// The pending list as the plain walk over every post, oldest first.
class ReferencePending {
  public:
    std::unique_ptr<PostJob> Add(ArticleRecord record) {
        if (record.part == 0) return nullptr;
        for (auto post = posts_.begin(); post != posts_.end(); ++post) {
            if (SameSubject(record.subject, (*post)->subject) != 0) continue;
            if (record.part > record.total) return nullptr;
            auto& parts = (*post)->parts;
            auto at = parts.begin();
            while (at != parts.end() && at->part < record.part) ++at;
            if (at != parts.end() && at->part == record.part) return nullptr;
            parts.insert(at, std::move(record));
            for (int part = 1; part <= (*post)->total; ++part) {
                if (!std::any_of(parts.begin(), parts.end(),
                                 [part](const ArticleRecord& r) { return r.part == part; })) {
                    return nullptr;
                }
            }
            std::erase_if(parts, [&](const ArticleRecord& r) { return r.part > (*post)->total; });
            std::unique_ptr<PostJob> done = std::move(*post);
            posts_.erase(post);
            return done;
        }
        auto post = std::make_unique<PostJob>();
        post->subject = record.subject;
        post->total = record.total;
        post->parts.push_back(std::move(record));
        if (post->total == 1) return post;
        posts_.push_back(std::move(post));
        return nullptr;
    }
    std::string Describe() const {
        std::string text;
        for (const auto& post : posts_) text += gw::Describe(*post) + " ";
        return text;
    }

  private:
    std::vector<std::unique_ptr<PostJob>> posts_;
};

std::string Describe(const PendingPosts& pending) {
    std::string text;
    for (const PostJob* post : pending.Posts()) text += Describe(*post) + " ";
    return text;
}

// Subjects from a few characters, so that lengths, prefixes and totals often agree, in free
// form and in the usual "name (part/total) file" shape, with part numbers of one and two
// digits; now and then longer than the bracket window.
std::string RandomSubject(std::mt19937& random) {
    static const std::string kCharacters = "AB01239 /()[]{}";
    static const std::vector<std::string> kNames = {"A", "AB", "A B", "A(", "[A]", "1 A", ""};
    auto pick = [&random](size_t count) {
        return std::uniform_int_distribution<size_t>(0, count - 1)(random);
    };
    switch (pick(8)) {
        case 0: {
            std::string name = kNames[pick(kNames.size())];
            return name + " (" + std::to_string(pick(4)) + "/" + std::to_string(pick(4) + 1) +
                   ") " + kNames[pick(kNames.size())];
        }
        case 1:  // around the length the index covers, part numbers of changing width
            return std::string(248 + pick(12), 'A') + " " + std::to_string(pick(12)) + "/11";
        case 2:
            return kNames[pick(kNames.size())] + " (" + std::to_string(pick(13)) + "/12)";
        default: {
            std::string subject;
            size_t length = 1 + pick(11);
            for (size_t i = 0; i < length; ++i) subject += kCharacters[pick(kCharacters.size())];
            return subject;
        }
    }
}

TEST(PendingPosts, IndexFindsTheSamePostAsThePlainWalk) {
    std::mt19937 random(20240611);
    PendingPosts pending;
    ReferencePending reference;
    for (uint32_t article = 1; article <= 20000; ++article) {
        ArticleRecord record = MakeArticleRecord(RandomSubject(random), "alt.test", article);
        std::unique_ptr<PostJob> expected = reference.Add(record);
        std::unique_ptr<PostJob> job;
        pending.Add(record, job);
        ASSERT_EQ(job ? Describe(*job) : "", expected ? Describe(*expected) : "")
            << "article " << article << ": " << record.subject;
        if (article % 1000 == 0) {
            ASSERT_EQ(Describe(pending), reference.Describe()) << "article " << article;
        }
    }
    EXPECT_EQ(Describe(pending), reference.Describe());
    EXPECT_GT(pending.size(), 100u);
}

// Posts that wait long enough to be indexed, complete, and are followed by as many again: the
// index's filter is refilled along the way and must keep every live post findable.
TEST(PendingPosts, FindsIndexedPostsAcrossManyCompletions) {
    constexpr int kPosts = 20000;
    PendingPosts pending;
    for (const char* name : {"A", "B"}) {
        int completed = 0;
        for (int part = 1; part <= 2; ++part) {
            for (int i = 0; i < kPosts; ++i) {
                std::string subject =
                    std::string(name) + std::to_string(i) + " (" + std::to_string(part) + "/2) X";
                std::unique_ptr<PostJob> job;
                completed += pending.Add(MakeArticleRecord(subject, "alt.test", 1), job) == 0;
            }
        }
        EXPECT_EQ(completed, kPosts) << name;
        EXPECT_EQ(pending.size(), 0u) << name;
    }
}

// Endless distinct incomplete subjects: beyond the limit the oldest posts go, the newest stay
// findable and complete.
TEST(PendingPosts, DropsTheOldestPostsBeyondTheLimit) {
    constexpr size_t kLimit = 1000;
    constexpr int kSubjects = 100000;
    PendingPosts pending;
    pending.SetLimit(kLimit);
    std::unique_ptr<PostJob> job;
    for (int i = 0; i < kSubjects; ++i) {
        std::string subject = "POST " + std::to_string(i) + " (1/2)";
        ASSERT_EQ(pending.Add(MakeArticleRecord(subject, "alt.test", 1), job), -1);
        ASSERT_LE(pending.size(), kLimit);
    }
    EXPECT_EQ(pending.size(), kLimit);
    EXPECT_EQ(pending.Posts().front()->subject,
              "POST " + std::to_string(kSubjects - kLimit) + " (1/2)");
    for (int i : {kSubjects - 1, kSubjects - static_cast<int>(kLimit)}) {
        std::string subject = "POST " + std::to_string(i) + " (2/2)";
        EXPECT_EQ(pending.Add(MakeArticleRecord(subject, "alt.test", 2), job), 0) << i;
    }
    // A dropped post starts afresh.
    EXPECT_EQ(pending.Add(MakeArticleRecord("POST 0 (2/2)", "alt.test", 2), job), -1);
    EXPECT_EQ(pending.Posts().back()->subject, "POST 0 (2/2)");
}

}  // namespace
}  // namespace gw
