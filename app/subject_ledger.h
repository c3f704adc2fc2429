// The accepted subjects: the records cache of earlier runs, and the subjects accepted in this
// run, held in memory by post until the post's files are complete. Only then are they written
// to the cache; a post whose download failed has its subjects released, so the next run (or
// the next pass) fetches it again.
//
// Thread-safe: Offer runs on the engine thread, Settle on the workers, the rest on the GUI
// thread; one mutex guards the cache and the held subjects. After Close every Offer accepts
// without looking and every Settle is ignored.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dupes/records_cache.h"

namespace gw {

class SubjectLedger {
  public:
    enum class Verdict { kAccept, kReject, kClosed };

    explicit SubjectLedger(std::string cacheFile = kRecordsCacheFile);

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

  private:
    mutable std::mutex mutex_;
    std::unique_ptr<RecordsCache> cache_;  // guarded by mutex_; null once closed
    // By post key; guarded by mutex_.
    std::unordered_map<std::string, std::vector<std::string>> held_;
    std::unordered_set<std::string> heldSubjects_;  // guarded by mutex_
    std::string untoldFileProblem_;                 // guarded by mutex_
};

// The text that every subject of one post shares: the text before the part number, the length
// and the part total; a subject without a part number is its own key.
std::string PostKey(std::string_view subject);

}  // namespace gw
