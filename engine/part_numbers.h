// Recognising the part number of a multi-part post in a subject, written like (3/12),
// [1 of 5] or 2/4, and deciding whether two subjects belong to the same post. Pure functions
// over upper-cased subject texts; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace gw {

// FindBracketGroup looks at no more than this many characters.
inline constexpr size_t kBracketSearchLimit = 255;

struct BracketGroup {
    size_t open;   // the opening character
    size_t close;  // the closing character, or the end of the looked-at text when unclosed
};

// The next bracketed section of `text`, ignoring brackets at its very start; opening and
// closing characters may be of different kinds.
std::optional<BracketGroup> FindBracketGroup(std::string_view text);

struct PartNumbers {
    std::optional<size_t> position;  // where the part number starts; none when not found
    size_t digits = 0;               // characters of the part number as written
    int part = 1;
    int total = 1;

    // Length of the subject without the part number's digits: subjects of one post agree on it
    // even when their part numbers differ in width, as in (9/12) and (10/12).
    size_t LengthWithoutPart(size_t subjectLength) const { return subjectLength - digits; }
};

// A bracketed section holding two numbers, else a number pair around a slash. Without one,
// part and total are 1 and there is no position.
PartNumbers ParsePartNumbers(std::string_view subject);

// 0 when both subjects belong to the same post (same text before a's part number, different
// part numbers, same total, and the same length once the part numbers' digits are left out; or
// no part number in either and equal texts), else -1.
int SameSubject(std::string_view a, std::string_view b);
// The same, over subjects parsed before.
int SameSubject(std::string_view a, const PartNumbers& aParts, std::string_view b,
                const PartNumbers& bParts);

}  // namespace gw
