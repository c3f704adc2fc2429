/*
 * UniqueMessageIds indexes the spool's Message-IDs once in its constructor, and Claim checks each
 * id against that index and the ids it claimed itself.
 */
#include "tools/postenc/unique_message_ids.h"

#include <algorithm>

namespace gw::postenc {

UniqueMessageIds::UniqueMessageIds(std::filesystem::path spool)
    : reader_(std::move(spool)), existing_(reader_) {
    existing_.Update();
}

bool UniqueMessageIds::Taken(const std::string& id) const {
    return claimed_.count(id) > 0 || existing_.Find(id);
}

void UniqueMessageIds::Claim(Article& article) {
    for (Header& header : article.headers) {
        if (header.name != "Message-ID") continue;
        // Without "@" the min clamps npos to the size, so the suffix goes at the end. "<a@b>"
        // becomes "<a.2@b>", then "<a.3@b>", each built from the unchanged original.
        const size_t at = std::min(header.value.rfind('@'), header.value.size());
        const std::string wanted = header.value;
        for (int copy = 2; Taken(header.value); ++copy)
            header.value = wanted.substr(0, at) + "." + std::to_string(copy) + wanted.substr(at);
        claimed_.insert(header.value);
    }
}

}  // namespace gw::postenc
