// Uuencoded lines: the plain line test and line decoder (the reference for the vector paths),
// and the begin-line parser.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/decoder_paths.h"
#include "decode/decoders.h"
#include "decode/group_tables.h"
#include "decode/line_end.h"
#include "decode/uu_line_length.h"

namespace gw {
namespace {

using namespace decode_detail;
// Blank (32) to "_" (95) carry 0 to 63, "`" carries 0 like a blank; anything else counts as 0.
constexpr std::array<unsigned char, 256> kUuValue = [] {
    std::array<unsigned char, 256> table{};
    for (int code = ' '; code <= '_'; ++code) table[code] = static_cast<unsigned char>(code - ' ');
    return table;
}();
constexpr GroupTables kUuGroups = MakeGroupTables(kUuValue);

bool IsNameSeparator(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

// Finds the next word at or after `*cursor`; returns its length (0 at the end of the line).
std::size_t NextWord(const char** cursor) {
    const char* start = *cursor;
    while (IsNameSeparator(*start)) ++start;
    const char* end = start;
    while (*end != '\0' && !IsNameSeparator(*end)) ++end;
    *cursor = end;
    return static_cast<std::size_t>(end - start);
}

// A mode is positive when its leading digits (after an optional "+") are not all zero; this
// reads any length of digits without overflow.
bool IsPositiveMode(const char* word, std::size_t length) {
    std::size_t i = (length > 0 && word[0] == '+') ? 1 : 0;
    for (; i < length && word[i] >= '0' && word[i] <= '9'; ++i) {
        if (word[i] != '0') return true;
    }
    return false;
}

}  // namespace

namespace decode_detail {

int ScalarIsUuLine(char* line, std::size_t) {
    return UuLineVerdict(line, CutAtLineEnd(line));
}

int ScalarDecodeUuLine(const char* line, int length, unsigned char* out) {
    if (length <= 0) return 0;
    const int bytes = kUuValue[static_cast<unsigned char>(line[0])];
    if (bytes == 0 || bytes > kUuMaxLineBytes) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(line) + 1;
    const int available = length - 1;
    // Whole groups inside the line; all but the last may store a junk fourth byte, which the
    // next group overwrites.
    const int whole = std::min(bytes / kBytesPerGroup, available / kCharsPerGroup);
    unsigned char* at = out;
    for (int group = 1; group < whole; ++group, in += kCharsPerGroup, at += kBytesPerGroup)
        StoreGroupWide(GroupBits(kUuGroups, in), at);
    if (whole > 0) {
        StoreGroup(GroupBits(kUuGroups, in), at, kBytesPerGroup);
        in += kCharsPerGroup;
        at += kBytesPerGroup;
    }
    // The last group, and groups cut short in transit: missing characters count as 0.
    for (int pos = whole * kCharsPerGroup; at < out + bytes; pos += kCharsPerGroup) {
        unsigned char group[kCharsPerGroup] = {' ', ' ', ' ', ' '};
        for (int i = 0; i < kCharsPerGroup && pos + i < available; ++i) group[i] = in[i];
        const int wanted = std::min<int>(kBytesPerGroup, static_cast<int>(out + bytes - at));
        StoreGroup(GroupBits(kUuGroups, group), at, wanted);
        in += kCharsPerGroup;
        at += wanted;
    }
    return bytes;
}

}  // namespace decode_detail

int ParseBeginLine(const char* line, char* name) {
    // The first word starts with "begin", so it contains it.
    if (std::strncmp(line, "begin", 5) != 0) return -1;
    const char* cursor = line;
    NextWord(&cursor);
    const std::size_t mode_length = NextWord(&cursor);
    if (!IsPositiveMode(cursor - mode_length, mode_length)) return -1;
    const std::size_t name_length = NextWord(&cursor);
    if (name_length == 0) return -1;
    const std::size_t copied = name_length < kBeginNameBufferSize - 1
                                   ? name_length
                                   : static_cast<std::size_t>(kBeginNameBufferSize - 1);
    std::memcpy(name, cursor - name_length, copied);
    name[copied] = '\0';
    return static_cast<int>(copied);
}

}  // namespace gw
