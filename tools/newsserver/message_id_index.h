// Finds a spool's articles by Message-ID: each article's id (its Message-ID header as ARTICLE by
// number announces it, or the made-up one for an article without the header) maps to its group
// and number. Only ids and numbers are kept, not the articles. Update reads only the article
// files not indexed yet, so a caller that misses an id can update and look again to find an
// article added since. When several articles carry one id, the first indexed keeps it (groups
// in name order, numbers ascending). Ids are compared exactly, byte for byte. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/thread_annotations.h"
#include "tools/newsserver/spool_reader.h"

namespace gw::testnews {

// The id that ARTICLE by number announces for the article.
std::string ArticleMessageId(const SpoolArticle& article, const std::string& group,
                             uint64_t number);

class MessageIdIndex {
  public:
    struct Location {
        std::string group;
        uint64_t number = 0;
    };

    explicit MessageIdIndex(const SpoolReader& spool) : spool_(spool) {}  // empty until Update
    MessageIdIndex(const MessageIdIndex&) = delete;
    MessageIdIndex& operator=(const MessageIdIndex&) = delete;

    void Update() EXCLUDES(mutex_);  // indexes the article files not indexed yet
    std::optional<Location> Find(const std::string& id) const EXCLUDES(mutex_);

  private:
    void IndexGroup(const std::string& group) REQUIRES(mutex_);

    struct Entry {
        const std::string* group;  // a key of indexed_, which never moves
        uint64_t number;
    };

    const SpoolReader& spool_;
    mutable Mutex mutex_;
    std::map<std::string, std::vector<uint64_t>> indexed_ GUARDED_BY(mutex_);  // ascending
    std::unordered_map<std::string, Entry> ids_ GUARDED_BY(mutex_);
};

}  // namespace gw::testnews
