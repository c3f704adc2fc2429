#include "engine/part_numbers.h"

#include <climits>

#include "platform/decimal_text.h"

namespace gw {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsOpening(char c) {
    return c == '(' || c == '[' || c == '{';
}
bool IsClosing(char c) {
    return c == ')' || c == ']' || c == '}';
}
bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The decimal number at `at`; numbers beyond INT_MAX read as INT_MAX.
int ReadDecimal(std::string_view s, size_t at) {
    return static_cast<int>(LeadingDigits(s.substr(at), INT_MAX));
}

// The number pair around the first slash at or after `cur`: the start of the digits before
// the slash (white space between them allowed) and the last space or digit after the slash.
struct SlashPair {
    size_t start;
    size_t end;
};
std::optional<SlashPair> FindSlashPair(std::string_view s, size_t cur) {
    size_t slash = s.find('/', cur);
    if (slash == std::string_view::npos) return std::nullopt;
    size_t at = slash;
    while (at > 0 && IsWhiteSpace(s[at - 1])) --at;
    size_t digitsEnd = at;
    while (at > 0 && IsDigit(s[at - 1])) --at;
    if (at == digitsEnd) return std::nullopt;
    size_t after = slash + 1;
    while (after < s.size() && (s[after] == ' ' || IsDigit(s[after]))) ++after;
    return SlashPair{at, after - 1};
}

}  // namespace

std::optional<BracketGroup> FindBracketGroup(std::string_view text) {
    std::string_view view = text.substr(0, kBracketSearchLimit);
    size_t at = 0;
    while (at < view.size() && IsOpening(view[at])) ++at;
    while (at < view.size() && !IsOpening(view[at])) ++at;
    if (at == view.size()) return std::nullopt;
    size_t open = at++;
    while (at < view.size() && IsClosing(view[at])) ++at;
    if (at == view.size()) return std::nullopt;
    while (at < view.size() && !IsClosing(view[at])) ++at;
    return BracketGroup{open, at};
}

PartNumbers ParsePartNumbers(std::string_view s) {
    size_t cur = 0;
    for (;;) {
        size_t end;  // last character that the numbers may occupy
        if (auto group = FindBracketGroup(s.substr(cur))) {
            size_t close = cur + group->close;
            end = close - 1;
            cur += group->open;
            while (cur <= end && !IsDigit(s[cur])) ++cur;
            if (cur > end) {
                cur = close;  // no digit in this section: look after it
                continue;
            }
        } else if (auto pair = FindSlashPair(s, cur)) {
            cur = pair->start;
            end = pair->end;
        } else {
            return {};
        }
        size_t position = cur;
        int part = ReadDecimal(s, cur);
        size_t digits = 0;
        while (position + digits < s.size() && IsDigit(s[position + digits])) ++digits;
        while (cur <= end && IsDigit(s[cur])) ++cur;
        while (cur <= end && !IsDigit(s[cur])) ++cur;
        if (cur < s.size() && IsDigit(s[cur])) return {position, digits, part, ReadDecimal(s, cur)};
        cur = end + 1;  // only one number here: look further on
        if (cur >= s.size()) return {};
    }
}

int SameSubject(std::string_view a, const PartNumbers& aParts, std::string_view b,
                const PartNumbers& bParts) {
    if (!aParts.position && !bParts.position) return a == b ? 0 : -1;
    if (!aParts.position || !bParts.position) return -1;
    if (aParts.LengthWithoutPart(a.size()) != bParts.LengthWithoutPart(b.size())) return -1;
    size_t prefix = *aParts.position;
    if (a.substr(0, prefix) != b.substr(0, prefix)) return -1;
    if (aParts.part == bParts.part || aParts.total != bParts.total) return -1;
    return 0;
}

int SameSubject(std::string_view a, std::string_view b) {
    return SameSubject(a, ParsePartNumbers(a), b, ParsePartNumbers(b));
}

}  // namespace gw
