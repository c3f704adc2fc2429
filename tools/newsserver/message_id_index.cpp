/*
 * Maps Message-IDs to the group and number of the spool article that carries them. Update walks
 * every group under the mutex, and IndexGroup reads headers only for numbers it has not indexed
 * yet, so a repeated Update costs only the new articles. Find looks an ID up under the same mutex.
 */
#include "tools/newsserver/message_id_index.h"

#include <algorithm>
#include <iterator>

namespace gw::testnews {

std::string ArticleMessageId(const SpoolArticle& article, const std::string& group,
                             uint64_t number) {
    // An article without a Message-ID header gets a made-up one, for example
    // "<7.a.b@gw-newsd.invalid>" for number 7 in group a.b.
    return article.Header("Message-ID")
        .value_or("<" + std::to_string(number) + "." + group + "@gw-newsd.invalid>");
}

void MessageIdIndex::Update() {
    MutexLock lock(mutex_);
    for (const GroupInfo& group : spool_.Groups()) IndexGroup(group.name);
}

void MessageIdIndex::IndexGroup(const std::string& group) {
    auto [slot, added] = indexed_.try_emplace(group);
    std::vector<uint64_t>& done = slot->second;
    const std::vector<uint64_t> numbers = spool_.ArticleNumbers(group);
    std::vector<uint64_t> fresh;
    // set_difference needs both lists sorted; done stays sorted through the inplace_merge below.
    std::set_difference(numbers.begin(), numbers.end(), done.begin(), done.end(),
                        std::back_inserter(fresh));
    for (uint64_t number : fresh) {
        const auto article = spool_.Article(group, number, SpoolReader::Part::kHeaders);
        // An article that can no longer be read is still marked done below, so it is never tried
        // again.
        if (article)
            ids_.try_emplace(ArticleMessageId(*article, group, number),
                             Entry{&slot->first, number});
    }
    const size_t old_size = done.size();
    done.insert(done.end(), fresh.begin(), fresh.end());
    std::inplace_merge(done.begin(), done.begin() + static_cast<std::ptrdiff_t>(old_size),
                       done.end());
}

std::optional<MessageIdIndex::Location> MessageIdIndex::Find(const std::string& id) const {
    MutexLock lock(mutex_);
    const auto found = ids_.find(id);
    if (found == ids_.end()) return std::nullopt;
    return Location{*found->second.group, found->second.number};
}

}  // namespace gw::testnews
