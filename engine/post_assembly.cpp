#include "engine/post_assembly.h"

#include <algorithm>

namespace gw {
namespace {

// Longer subjects are matched by walking the whole list: beyond this length FindBracketGroup no
// longer sees the whole rest of a subject, which the index relies on (see IndexKeys).
constexpr size_t kMaxIndexedLength = kBracketSearchLimit;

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

bool IsAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Positions where a prefix may be cut for the index: the start, and just after any character
// that is not a letter or a digit.
bool IsCutPoint(std::string_view subject, size_t at) {
    return at == 0 || !IsAlphanumeric(subject[at - 1]);
}

// The key a subject with a part number looks up: its prefix up to the last cut point at or
// before the part number.
uint64_t LookupKey(std::string_view subject, const PartNumbers& parts) {
    size_t cut = *parts.position;
    while (!IsCutPoint(subject, cut)) --cut;
    return PrefixKey(subject.size(), parts.total, TextHash(subject.substr(0, cut)));
}

}  // namespace

// A subject r matches a pending post p only when p's text before r's part number equals r's,
// lengths and totals are equal, and both have a part number. For subjects that
// FindBracketGroup sees whole, p's part number then never starts before r's: both parses make
// the same decisions over their common prefix. So p is filed under its prefix at every cut point
// up to its own part number, which includes the cut point r looks up (cut points before r's
// part number depend only on the common prefix). Subjects without a part number match only
// equal texts.
std::vector<uint64_t> PendingPosts::IndexKeys(const Entry& entry) const {
    const std::string& subject = entry.post->subject;
    if (subject.size() > kMaxIndexedLength) return {};
    if (!entry.parts.position) return {WholeSubjectKey(subject)};
    std::vector<uint64_t> keys;
    uint64_t hash = kHashSeed;
    for (size_t at = 0; at <= *entry.parts.position; ++at) {
        if (IsCutPoint(subject, at)) {
            keys.push_back(PrefixKey(subject.size(), entry.parts.total, hash));
        }
        hash = HashStep(hash, static_cast<unsigned char>(subject[at]));
    }
    return keys;
}

PendingPosts::Entry* PendingPosts::OldestMatch(std::string_view subject, const PartNumbers& parts) {
    auto matches = [&](const Entry& entry) {
        return SameSubject(subject, parts, entry.post->subject, entry.parts) == 0;
    };
    if (subject.size() > kMaxIndexedLength) {
        for (auto& [order, entry] : entries_) {
            if (matches(entry)) return &entry;
        }
        return nullptr;
    }
    uint64_t key = parts.position ? LookupKey(subject, parts) : WholeSubjectKey(subject);
    auto bucket = index_.find(key);
    if (bucket == index_.end()) return nullptr;
    for (Entry* entry : bucket->second) {
        if (matches(*entry)) return entry;
    }
    return nullptr;
}

void PendingPosts::Append(std::unique_ptr<PostJob> post, const PartNumbers& parts) {
    uint64_t order = nextOrder_++;
    Entry& entry = entries_.try_emplace(order, Entry{std::move(post), parts, order}).first->second;
    for (uint64_t key : IndexKeys(entry)) index_[key].push_back(&entry);
}

std::unique_ptr<PostJob> PendingPosts::Remove(Entry* entry) {
    auto byOrder = [](const Entry* a, const Entry* b) { return a->order < b->order; };
    for (uint64_t key : IndexKeys(*entry)) {
        auto bucket = index_.find(key);
        Bucket& members = bucket->second;
        members.erase(std::lower_bound(members.begin(), members.end(), entry, byOrder));
        if (members.empty()) index_.erase(bucket);
    }
    std::unique_ptr<PostJob> post = std::move(entry->post);
    entries_.erase(entry->order);
    return post;
}

int PendingPosts::Add(ArticleRecord record, std::unique_ptr<PostJob>& job) {
    job.reset();
    if (record.part == 0) return -1;
    PartNumbers parts = ParsePartNumbers(record.subject);
    if (Entry* match = OldestMatch(record.subject, parts)) {
        if (record.part > record.total) return -1;
        std::vector<ArticleRecord>& collected = match->post->parts;
        auto at = std::upper_bound(
            collected.begin(), collected.end(), record.part,
            [](int part, const ArticleRecord& other) { return part < other.part; });
        collected.insert(at, std::move(record));
        if (static_cast<long long>(collected.size()) != match->post->total) return -1;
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
    for (const auto& [order, entry] : entries_) posts.push_back(entry.post.get());
    return posts;
}

void PendingPosts::Clear() {
    entries_.clear();
    index_.clear();
}

PendingPosts& ProcessPendingPosts() {
    static PendingPosts* const pending = new PendingPosts;
    return *pending;
}

int AddToPost(PendingPosts& pending, ArticleRecord record, std::unique_ptr<PostJob>& job) {
    return pending.Add(std::move(record), job);
}

}  // namespace gw
