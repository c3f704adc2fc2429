// The accepted subjects: the records cache of earlier runs, and the subjects accepted in this
// run, held in memory by post until the post's files are complete. Only then are they written
// to the cache; a post whose download failed has its subjects released, so the next run (or
// the next pass) fetches it again.
//
// The subjects held for a run are capped like the engine's pending posts: beyond the cap the
// oldest post's subjects are let go (a post the engine has most likely dropped as well), so an
// endless run of distinct subjects cannot fill memory.
//
// Thread-safe: Offer runs on the engine thread, Settle on the workers, the rest on the GUI
// thread; one mutex guards the cache and the held subjects. After Close every Offer accepts
// without looking and every Settle is ignored.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dupes/records_cache.h"
#include "engine/engine.h"

namespace gw {

class SubjectLedger {
  public:
    // kAcceptAtCap: accepted, and for the first time in this run older subjects were let go to
    // make room for it.
    enum class Verdict { kAccept, kAcceptAtCap, kReject, kClosed };

    explicit SubjectLedger(std::string cacheFile = kRecordsCacheFile,
                           size_t cap = static_cast<size_t>(kDefaultMaxPendingPosts));

    // A scanned subject: rejected when the cache or this run holds it, else held.
    Verdict Offer(std::string_view subject);
    // The end of the post that `postSubject` started: its held subjects go to the cache when
    // the post is complete, and are released when not.
    void Settle(std::string_view postSubject, bool complete);
    // The run has ended: subjects of posts that never completed are released.
    void EndRun();
    // No more lookups; the cache file is closed.
    void Close();
    // The first call tells why the cache file cannot be used (RecordsCache::fileProblem); every
    // later call, and every call while the file is in use, gives an empty text.
    std::string TakeFileProblem();
    bool closed() const;
    size_t HeldCount() const;
    size_t cap() const { return cap_; }  // most subjects held at once

  private:
    struct HeldPost {
        std::vector<std::string> subjects;
        std::list<std::string>::iterator age;  // its key in ages_
    };
    void DropOldestPost();  // with mutex_ held

    const size_t cap_;
    mutable std::mutex mutex_;
    std::unique_ptr<RecordsCache> cache_;  // guarded by mutex_; null once closed
    // By post key; guarded by mutex_.
    std::unordered_map<std::string, HeldPost> held_;
    std::list<std::string> ages_;                   // post keys, oldest first; guarded by mutex_
    std::unordered_set<std::string> heldSubjects_;  // guarded by mutex_
    std::string untoldFileProblem_;                 // guarded by mutex_
    bool capReached_ = false;                       // in this run; guarded by mutex_
};

// The text that every subject of one post shares: the text before the part number, the length
// and the part total; a subject without a part number is its own key.
std::string PostKey(std::string_view subject);

}  // namespace gw
