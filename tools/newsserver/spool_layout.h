// Names in a news spool: a group is a directory named by the group, an article a file named by
// its decimal number (no sign, no leading blanks, above 0). Shared by the reader and writers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/decimal_text.h"

namespace gw::testnews {

// A group name becomes a directory name, so it must not climb out of the spool.
inline bool IsPlainGroupName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Leading zeros are refused: "007" would not be the file that article 7 is read from.
inline std::optional<uint64_t> ParseArticleNumber(std::string_view text) {
    if (text.empty() || text[0] == '0') return {};
    return ExactDecimal(text);
}

}  // namespace gw::testnews
