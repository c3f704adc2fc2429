// Uuencoded lines: the line test, the line decoder and the begin-line parser.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/decoders.h"
#include "decode/group_tables.h"
#include "decode/line_end.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gw {
namespace {

using namespace decode_detail;
// "M" lines are taken at 61 and 62 characters whatever their groups say: some encoders pad.
constexpr char kFullLengthChar = 'M';
constexpr std::size_t kPaddedFullLine = 62;
// A line may lose this many trailing characters (stripped blanks) and still be valid.
constexpr std::size_t kMissingCharsAllowed = 2;

// Blank (32) to "_" (95) carry 0 to 63, "`" carries 0 like a blank; anything else counts as 0.
constexpr std::array<unsigned char, 256> kUuValue = [] {
    std::array<unsigned char, 256> table{};
    for (int code = ' '; code <= '_'; ++code) table[code] = static_cast<unsigned char>(code - ' ');
    return table;
}();
constexpr GroupTables kUuGroups = MakeGroupTables(kUuValue);

#if defined(__SSE2__)
constexpr int kGroupsPerBlock = 4;

// Four groups at once, with the value table's rule: blank to "`" carry (code - 32) mod 64, every
// other character 0. Stores 13 bytes, the last of them junk: only where another group follows.
void DecodeBlockWide(const unsigned char* in, unsigned char* out) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i offsets = _mm_sub_epi8(chars, _mm_set1_epi8(' '));
    const __m128i in_table = _mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(64)), offsets);
    const __m128i values = _mm_and_si128(_mm_and_si128(offsets, _mm_set1_epi8(63)), in_table);
    // Characters a b c d of a group: 16-bit lanes a*64+b and c*64+d, then the group's 24 bits
    // as (a*64+b)*4096 + (c*64+d) in a 32-bit lane.
    const __m128i pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00ff)), 6),
                     _mm_srli_epi16(values, 8));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32((1 << 16) | 4096));
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(groups));
    const auto high =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(groups, groups)));
    StoreGroupWide(static_cast<std::uint32_t>(low) << 8, out);
    StoreGroupWide(static_cast<std::uint32_t>(low >> 32) << 8, out + kBytesPerGroup);
    StoreGroupWide(static_cast<std::uint32_t>(high) << 8, out + 2 * kBytesPerGroup);
    StoreGroupWide(static_cast<std::uint32_t>(high >> 32) << 8, out + 3 * kBytesPerGroup);
}
#endif

int LengthOf(char length_char) {
    return (static_cast<unsigned char>(length_char) - ' ') & 63;
}

int GroupsFor(int bytes) {
    return (bytes + kBytesPerGroup - 1) / kBytesPerGroup;
}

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

int IsUuLine(char* line) {
    const std::size_t length = CutAtLineEnd(line);
    if (length == 0) return -1;
    if (line[0] == kFullLengthChar && (length == kPaddedFullLine - 1 || length == kPaddedFullLine))
        return static_cast<int>(length);
    const int bytes = LengthOf(line[0]);
    if (bytes > kUuMaxLineBytes) return -1;
    const std::size_t complete = static_cast<std::size_t>(kCharsPerGroup * GroupsFor(bytes)) + 1;
    if (length <= complete && length + kMissingCharsAllowed >= complete)
        return static_cast<int>(length);
    return -1;
}

int DecodeUuLine(const char* line, int length, unsigned char* out) {
    if (length <= 0) return 0;
    const int bytes = kUuValue[static_cast<unsigned char>(line[0])];
    if (bytes == 0 || bytes > kUuMaxLineBytes) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(line) + 1;
    const int available = length - 1;
    // Whole groups inside the line; all but the last may store a junk fourth byte, which the
    // next group overwrites.
    const int whole = std::min(bytes / kBytesPerGroup, available / kCharsPerGroup);
    unsigned char* at = out;
    int group = 1;
#if defined(__SSE2__)
    // Blocks of four groups while at least one group follows to overwrite the junk byte.
    for (; group + kGroupsPerBlock <= whole; group += kGroupsPerBlock) {
        DecodeBlockWide(in, at);
        in += kGroupsPerBlock * kCharsPerGroup;
        at += kGroupsPerBlock * kBytesPerGroup;
    }
#endif
    for (; group < whole; ++group, in += kCharsPerGroup, at += kBytesPerGroup)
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
