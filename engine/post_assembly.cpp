#include "engine/post_assembly.h"

#include <algorithm>

namespace gw {
namespace {

// Longer subjects are matched by walking the whole list: beyond this length FindBracketGroup no
// longer sees the whole rest of a subject, which the index relies on (see IndexKeys).
constexpr size_t kMaxIndexedLength = kBracketSearchLimit;
// Posts waiting to be indexed; most complete before they get that far.
constexpr size_t kRecentPosts = 16;
constexpr int kIndexedSpaces = 2;
constexpr float kIndexLoadFactor = 0.25f;
// The filter is refilled from the live keys once it has taken this many more keys than the index
// holds, so keys of completed posts do not pile up in it.
constexpr size_t kFilterSlack = size_t{1} << 12;

constexpr uint64_t kHashSeed = 0xcbf29ce484222325ull;
constexpr uint64_t kHashPrime = 0x100000001b3ull;
constexpr uint64_t kWithoutPartNumber = 0x9e3779b97f4a7c15ull;

uint64_t HashStep(uint64_t hash, unsigned char c) {
    return (hash ^ c) * kHashPrime;
}

uint64_t Combine(uint64_t hash, uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) {
        hash = HashStep(hash, static_cast<unsigned char>(value >> shift));
    }
    return hash;
}

uint64_t PrefixKey(size_t length, int total, uint64_t prefixHash) {
    return Combine(Combine(prefixHash, length), static_cast<uint32_t>(total));
}

uint64_t TextHash(std::string_view text) {
    uint64_t hash = kHashSeed;
    for (char c : text) hash = HashStep(hash, static_cast<unsigned char>(c));
    return hash;
}

uint64_t WholeSubjectKey(std::string_view subject) {
    return Combine(Combine(TextHash(subject), subject.size()), kWithoutPartNumber);
}

// Prefixes are cut for the index at the start, just after every opening bracket and just after
// the first kIndexedSpaces spaces: whether a position is a cut point depends only on the text
// before it. `spaces` counts the spaces passed so far.
bool CutsAfter(char c, int& spaces) {
    if (c == ' ') return ++spaces <= kIndexedSpaces;
    return c == '(' || c == '[' || c == '{';
}

// The key a subject with a part number looks up: its prefix up to the last cut point at or
// before the part number.
uint64_t LookupKey(std::string_view subject, const PartNumbers& parts) {
    size_t cut = 0;
    int spaces = 0;
    for (size_t at = 0; at < *parts.position; ++at) {
        if (CutsAfter(subject[at], spaces)) cut = at + 1;
    }
    return PrefixKey(parts.LengthWithoutPart(subject.size()), parts.total,
                     TextHash(subject.substr(0, cut)));
}

// Parts are distinct and ascending, none below 1: the first `total` of them are 1..total exactly
// when the one at total - 1 is `total`. Parts above the total cannot be downloaded and are left
// out of the completed post.
bool HoldsEveryPart(PostJob& post) {
    const auto total = static_cast<size_t>(post.total);
    if (post.total < 1 || post.parts.size() < total || post.parts[total - 1].part != post.total) {
        return false;
    }
    post.parts.resize(total);
    return true;
}

}  // namespace

// A subject r matches a pending post p only when p's text before r's part number equals r's,
// lengths without the part numbers' digits and totals are equal, and both have a part number. For
// subjects that FindBracketGroup sees whole, p's part number then never starts before r's: both
// parses make the same decisions over their common prefix. So p is filed under its prefix at every
// cut point up to its own part number, which includes the cut point r looks up (cut points before
// r's part number depend only on the common prefix). Subjects without a part number match only
// equal texts.
// Most lookups find nothing; with few keys per bucket most of them end at an empty bucket.
std::unordered_map<uint64_t, PendingPosts::Bucket> PendingPosts::SparseIndex() {
    std::unordered_map<uint64_t, Bucket> index;
    index.max_load_factor(kIndexLoadFactor);
    return index;
}

std::vector<uint64_t> PendingPosts::IndexKeys(const Entry& entry) const {
    const std::string& subject = entry.post->subject;
    if (subject.size() > kMaxIndexedLength) return {};
    if (!entry.parts.position) return {WholeSubjectKey(subject)};
    const size_t length = entry.parts.LengthWithoutPart(subject.size());
    std::vector<uint64_t> keys;
    uint64_t hash = kHashSeed;
    int spaces = 0;
    keys.push_back(PrefixKey(length, entry.parts.total, hash));
    for (size_t at = 0; at < *entry.parts.position; ++at) {
        hash = HashStep(hash, static_cast<unsigned char>(subject[at]));
        if (CutsAfter(subject[at], spaces))
            keys.push_back(PrefixKey(length, entry.parts.total, hash));
    }
    return keys;
}

PendingPosts::Entry* PendingPosts::OldestMatch(std::string_view subject, const PartNumbers& parts) {
    auto matches = [&](const Entry& entry) {
        return SameSubject(subject, parts, entry.post->subject, entry.parts) == 0;
    };
    if (subject.size() > kMaxIndexedLength) {
        for (Entry& entry : entries_) {
            if (matches(entry)) return &entry;
        }
        return nullptr;
    }
    Entry* oldest = nullptr;
    uint64_t key = parts.position ? LookupKey(subject, parts) : WholeSubjectKey(subject);
    if (auto bucket = filter_.MayHold(key) ? index_.find(key) : index_.end();
        bucket != index_.end()) {
        auto found = std::find_if(bucket->second.begin(), bucket->second.end(),
                                  [&](const Entry* entry) { return matches(*entry); });
        if (found != bucket->second.end()) oldest = *found;
    }
    // A long subject may still match a short one whose part number is written narrower.
    for (Entry* entry : unindexed_) {
        if (oldest != nullptr && entry->order > oldest->order) break;
        if (matches(*entry)) oldest = entry;
    }
    if (oldest != nullptr) return oldest;
    const size_t length = parts.LengthWithoutPart(subject.size());
    for (const Recent& recent : recent_) {
        if (recent.length == length && matches(*recent.entry)) return recent.entry;
    }
    return nullptr;
}

void PendingPosts::Append(std::unique_ptr<PostJob> post, const PartNumbers& parts) {
    Entry& entry = entries_.emplace_back();
    entry.post = std::move(post);
    entry.parts = parts;
    entry.order = nextOrder_++;
    entry.self = std::prev(entries_.end());
    recent_.push_back({parts.LengthWithoutPart(entry.post->subject.size()), &entry});
    if (recent_.size() > kRecentPosts) {
        AddToIndex(recent_.front().entry);
        recent_.erase(recent_.begin());
    }
    if (entries_.size() > limit_) Remove(&entries_.front());
}

void PendingPosts::AddToIndex(Entry* entry) {
    entry->indexed = true;
    if (entry->post->subject.size() > kMaxIndexedLength) {
        unindexed_.push_back(entry);
        return;
    }
    for (uint64_t key : IndexKeys(*entry)) {
        index_[key].push_back(entry);
        filter_.Add(key);
        ++filterAdds_;
    }
    RefillFilterWhenStale();
}

void PendingPosts::RefillFilterWhenStale() {
    if (filterAdds_ < 2 * index_.size() + kFilterSlack) return;
    filter_.Clear();
    for (const auto& [key, bucket] : index_) filter_.Add(key);
    filterAdds_ = index_.size();
}

std::unique_ptr<PostJob> PendingPosts::Remove(Entry* entry) {
    auto byOrder = [](const Entry* a, const Entry* b) { return a->order < b->order; };
    if (entry->indexed && entry->post->subject.size() > kMaxIndexedLength) {
        unindexed_.erase(std::lower_bound(unindexed_.begin(), unindexed_.end(), entry, byOrder));
    } else if (entry->indexed) {
        for (uint64_t key : IndexKeys(*entry)) {
            auto bucket = index_.find(key);
            Bucket& members = bucket->second;
            members.erase(std::lower_bound(members.begin(), members.end(), entry, byOrder));
            if (members.empty()) index_.erase(bucket);
        }
    } else {
        recent_.erase(std::find_if(recent_.begin(), recent_.end(), [entry](const Recent& recent) {
            return recent.entry == entry;
        }));
    }
    std::unique_ptr<PostJob> post = std::move(entry->post);
    entries_.erase(entry->self);
    return post;
}

int PendingPosts::Add(ArticleRecord record, std::unique_ptr<PostJob>& job) {
    job.reset();
    if (record.part == 0) return -1;
    const PartNumbers parts = record.numbers;
    if (Entry* match = OldestMatch(record.subject, parts)) {
        if (record.part > record.total) return -1;
        std::vector<ArticleRecord>& collected = match->post->parts;
        auto at = std::lower_bound(
            collected.begin(), collected.end(), record.part,
            [](const ArticleRecord& other, int part) { return other.part < part; });
        // A repost of a part already collected would put its bytes into the file twice.
        if (at != collected.end() && at->part == record.part) return -1;
        collected.insert(at, std::move(record));
        if (!HoldsEveryPart(*match->post)) return -1;
        job = Remove(match);
        return 0;
    }
    auto post = std::make_unique<PostJob>();
    post->subject = record.subject;
    post->group = record.group;
    post->total = record.total;
    post->parts.push_back(std::move(record));
    if (post->total == 1) {
        job = std::move(post);
        return 0;
    }
    Append(std::move(post), parts);
    return -1;
}

std::vector<const PostJob*> PendingPosts::Posts() const {
    std::vector<const PostJob*> posts;
    for (const Entry& entry : entries_) posts.push_back(entry.post.get());
    return posts;
}

void PendingPosts::SetLimit(size_t limit) {
    limit_ = std::max<size_t>(limit, 1);
    while (entries_.size() > limit_) Remove(&entries_.front());
}

void PendingPosts::Clear() {
    recent_.clear();
    unindexed_.clear();
    index_.clear();
    filter_.Clear();
    filterAdds_ = 0;
    entries_.clear();
}

int AddToPost(PendingPosts& pending, ArticleRecord record, std::unique_ptr<PostJob>& job) {
    return pending.Add(std::move(record), job);
}

}  // namespace gw
