// Collecting the records of multi-part posts until they are complete.
//
// PendingPosts holds the incomplete posts in the order they were started. A record joins the
// oldest pending post whose subject matches its own (SameSubject); a post leaves the list only
// by completing. The list is indexed so that a record looks only at the few posts it could
// match, with the same result as walking the whole list from the oldest. The newest posts,
// which usually complete within a few lines, wait in a short list of their own before they
// are indexed. Beyond a limit (SetLimit) the oldest incomplete posts are dropped, so that an
// unattended run over endless distinct subjects keeps its memory bounded.
//
// Not thread-safe: an engine's list is touched only by its engine thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "engine/key_filter.h"
#include "engine/part_numbers.h"
#include "engine/post_job.h"

namespace gw {

class PendingPosts {
  public:
    PendingPosts() = default;
    PendingPosts(const PendingPosts&) = delete;
    PendingPosts& operator=(const PendingPosts&) = delete;

    // Joins `record` (made by MakeArticleRecord, so that its subject is parsed once) to its
    // post: 0 and the completed post in `job`, or -1 (the record is
    // pending, or discarded for part 0, a part above its total or a part already collected).
    // A post is complete when it holds every part from 1 to its total.
    int Add(ArticleRecord record, std::unique_ptr<PostJob>& job);

    // Most pending posts kept (at least 1); the oldest beyond it are dropped at once.
    void SetLimit(size_t limit);
    size_t size() const { return entries_.size(); }
    // The pending posts, oldest first.
    std::vector<const PostJob*> Posts() const;
    void Clear();

  private:
    struct Entry {
        std::unique_ptr<PostJob> post;
        PartNumbers parts;  // of the post's subject
        uint64_t order = 0;
        bool indexed = false;
        std::list<Entry>::iterator self;
    };
    using Bucket = std::vector<Entry*>;  // ascending order

    Entry* OldestMatch(std::string_view subject, const PartNumbers& parts);
    void Append(std::unique_ptr<PostJob> post, const PartNumbers& parts);
    std::unique_ptr<PostJob> Remove(Entry* entry);
    void AddToIndex(Entry* entry);
    void RefillFilterWhenStale();
    std::vector<uint64_t> IndexKeys(const Entry& entry) const;
    static std::unordered_map<uint64_t, Bucket> SparseIndex();

    std::list<Entry> entries_;  // oldest first
    // The newest posts, not indexed yet, oldest first, with their subjects' lengths at hand.
    struct Recent {
        size_t length;
        Entry* entry;
    };
    std::vector<Recent> recent_;
    // Posts past the recent list whose subjects are too long to index, oldest first.
    std::vector<Entry*> unindexed_;
    size_t limit_ = static_cast<size_t>(kDefaultMaxPendingPosts);
    // Every indexed post is older than every recent one.
    std::unordered_map<uint64_t, Bucket> index_ = SparseIndex();
    KeyFilter filter_;       // holds every key of index_, and some stale ones
    size_t filterAdds_ = 0;  // since the filter was last refilled
    uint64_t nextOrder_ = 0;
};

// Joins the record to the pending posts: 0 and the completed post, or -1.
int AddToPost(PendingPosts& pending, ArticleRecord record, std::unique_ptr<PostJob>& job);

}  // namespace gw
