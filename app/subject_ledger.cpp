/*
 * Offer checks a subject against the records cache and the subjects held this run, then files it
 * under its post key in held_. ages_ keeps the post keys oldest first for eviction at the cap.
 * Settle derives the same key from the post's subject, writes the held subjects to the cache only
 * when the post is complete, and removes the post in either case.
 */
#include "app/subject_ledger.h"

#include <algorithm>
#include <utility>

#include "engine/part_numbers.h"

namespace gw {

// With a part position of 5, a total of 10 and a 12-character subject, the key is the first 5
// characters, a NUL, then "12/10".
std::string PostKey(std::string_view subject) {
    const PartNumbers parts = ParsePartNumbers(subject);
    if (!parts.position) return std::string(subject);
    std::string key(subject.substr(0, *parts.position));
    key += '\0';
    key += std::to_string(subject.size()) + '/' + std::to_string(parts.total);
    return key;
}

// A cap of 0 is raised to 1, so Offer still holds one subject rather than evicting forever.
SubjectLedger::SubjectLedger(std::string cacheFile, size_t cap)
    : cap_(std::max<size_t>(cap, 1)),
      cache_(std::make_unique<RecordsCache>(std::move(cacheFile))),
      untoldFileProblem_(cache_->fileProblem()) {}

SubjectLedger::Verdict SubjectLedger::Offer(std::string_view subject) {
    std::string text(subject);
    std::lock_guard lock(mutex_);
    if (!cache_) return Verdict::kClosed;
    if (!cache_->IsNew(text) || heldSubjects_.contains(text)) return Verdict::kReject;
    // full is read before evicting, and capReached_ limits kAcceptAtCap to the first offer in a
    // run that found the cap reached.
    const bool full = heldSubjects_.size() >= cap_;
    while (heldSubjects_.size() >= cap_) DropOldestPost();
    std::string key = PostKey(text);
    auto [post, added] = held_.try_emplace(key);
    // Only a new post gets an age entry; later subjects of the same post keep its first position,
    // so eviction goes by when the post was first seen.
    if (added) post->second.age = ages_.insert(ages_.end(), std::move(key));
    post->second.subjects.push_back(text);
    heldSubjects_.insert(std::move(text));
    if (full && !capReached_) {
        capReached_ = true;
        return Verdict::kAcceptAtCap;
    }
    return Verdict::kAccept;
}

void SubjectLedger::DropOldestPost() {
    auto oldest = held_.find(ages_.front());
    for (const std::string& subject : oldest->second.subjects) heldSubjects_.erase(subject);
    held_.erase(oldest);
    ages_.pop_front();
}

void SubjectLedger::Settle(std::string_view postSubject, bool complete) {
    const std::string key = PostKey(postSubject);
    std::lock_guard lock(mutex_);
    auto found = held_.find(key);
    if (found == held_.end()) return;
    for (const std::string& subject : found->second.subjects) {
        // After Close, cache_ is null: the subjects are still released but written nowhere.
        if (complete && cache_) cache_->Add(subject);
        heldSubjects_.erase(subject);
    }
    // The stored list iterator removes the post from ages_ without a search.
    ages_.erase(found->second.age);
    held_.erase(found);
}

void SubjectLedger::EndRun() {
    std::lock_guard lock(mutex_);
    held_.clear();
    ages_.clear();
    heldSubjects_.clear();
    capReached_ = false;
}

void SubjectLedger::Close() {
    std::lock_guard lock(mutex_);
    if (cache_) cache_->Close();
    cache_.reset();
}

std::string SubjectLedger::TakeFileProblem() {
    std::lock_guard lock(mutex_);
    return std::exchange(untoldFileProblem_, {});
}

bool SubjectLedger::closed() const {
    std::lock_guard lock(mutex_);
    return !cache_;
}

size_t SubjectLedger::HeldCount() const {
    std::lock_guard lock(mutex_);
    return heldSubjects_.size();
}

}  // namespace gw
