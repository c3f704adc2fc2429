// Keeps every article the post encoder adds to a spool under a Message-ID that no other article
// there carries: the same file posted twice, or to a second group, would otherwise repeat the
// ids, and the news server finds articles by id. One thread.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "tools/newsserver/message_id_index.h"
#include "tools/newsserver/spool_reader.h"
#include "tools/postenc/posts.h"

namespace gw::postenc {

class UniqueMessageIds {
  public:
    explicit UniqueMessageIds(std::filesystem::path spool);  // reads the spool's ids once

    // Keeps the article's Message-ID when the spool has no article with it and none was claimed
    // before; else puts ".2", ".3", ... before its "@", the first that is free. Then claims it.
    void Claim(Article& article);

  private:
    bool Taken(const std::string& id) const;

    gw::testnews::SpoolReader reader_;
    gw::testnews::MessageIdIndex existing_;
    std::set<std::string> claimed_;
};

}  // namespace gw::postenc
