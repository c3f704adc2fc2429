// Message-IDs that come from outside (an NZB file, a server's listing) go into command lines.
#pragma once

#include <cstddef>
#include <string>

namespace gw {

inline constexpr size_t kMaxMessageIdLength = 250;

// One word of printable text, with no angle bracket that would end it early: nothing else can
// reach the command line.
inline bool IsUsableMessageId(const std::string& id) {
    if (id.empty() || id.size() > kMaxMessageIdLength) return false;
    for (const char c : id) {
        if (c <= ' ' || c > '~' || c == '<' || c == '>') return false;
    }
    return true;
}

}  // namespace gw
