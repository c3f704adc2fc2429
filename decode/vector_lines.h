// The line functions written once for any vector width (internal to decode/).
//
// Each is a template over an instruction set V, which provides:
//   Chars                 a vector of V::kWidth signed chars (GCC vector extension)
//   Load(p)               the kWidth characters at p
//   Mask(m)               bit i set where lane i of the comparison result m is true
//   Base64Classify(c, d)  optional: the same results as the generic Base64Classify below, by
//                         a faster way the instruction set has
//   LineEnds(c)           optional: the same as the generic IsLineEnd below, faster
//   StoreGroups(v, out)   decodes the kWidth / 4 groups of 6-bit values v into their
//                         3 * kWidth / 4 bytes at out, and writes nothing else: for the
//                         values a b c d of a group, 16-bit lanes a*64+b and c*64+d, then
//                         the group's 24 bits as (a*64+b)*4096 + (c*64+d) in a 32-bit lane,
//                         first byte highest, then the bytes in memory order
// Vector loads never reach past the characters the caller owns: a block that would is loaded
// ending at the last character (overlapping the one before) or copied first.
//
// Templates and constants only, so that a file may include this under a target pragma for its
// instruction set; such a file includes this header's own includes before the pragma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/decoder_paths.h"
#include "decode/decoders.h"
#include "decode/line_end.h"
#include "decode/uu_line_length.h"

namespace gw::decode_detail::wide {

inline constexpr int kGroupChars = 4;
inline constexpr int kGroupBytes = 3;

template <class V>
inline constexpr int kBlockGroups = V::kWidth / kGroupChars;

// Blank to "`" carry (code - 32) mod 64, every other code 0.
struct UuValues {
    template <class Chars>
    [[gnu::always_inline]] static Chars Of(Chars c) {
        typedef unsigned char Bytes __attribute__((vector_size(sizeof(Chars))));
        const Bytes offsets = (Bytes)c - ' ';
        return (Chars)(offsets & 63) & (Chars)(offsets <= '`' - ' ');
    }
    // No character ends a uuencoded group early.
    template <class Chars>
    [[gnu::always_inline]] static Chars EndsGroup(Chars) {
        return Chars{};
    }
};

// The 6-bit value of each character as base64 reads it ("=" is 0, "+" and any character
// outside the alphabet 62); `data` marks the characters a data line may hold.
template <class Chars>
[[gnu::always_inline]] inline Chars Base64Classify(Chars c, Chars* data) {
    const Chars upper = (c >= 'A') & (c <= 'Z');
    const Chars lower = (c >= 'a') & (c <= 'z');
    const Chars digit = (c >= '0') & (c <= '9');
    const Chars slash = c == '/';
    const Chars pad = c == '=';
    // Added to a character's code, gives its value.
    const Chars shift = (upper & (0 - 'A')) | (lower & (26 - 'a')) | (digit & (52 - '0')) |
                        (slash & (63 - '/')) | (pad & (0 - '='));
    const Chars known = upper | lower | digit | slash | pad;
    *data = known | (c == '+');
    constexpr signed char kStrayValue = 62;
    return ((c + shift) & known) | (~known & kStrayValue);
}

// The instruction set's own classification where it has one.
template <class V>
[[gnu::always_inline]] inline typename V::Chars Base64ClassifyOn(typename V::Chars c,
                                                                 typename V::Chars* data) {
    if constexpr (requires { V::Base64Classify(c, data); }) {
        return V::Base64Classify(c, data);
    } else {
        return Base64Classify(c, data);
    }
}

template <class V>
struct Base64Values {
    template <class Chars>
    [[gnu::always_inline]] static Chars Of(Chars c) {
        Chars data;
        return Base64ClassifyOn<V>(c, &data);
    }
    // "=" as a group's fourth character ends it after two bytes or fewer.
    template <class Chars>
    [[gnu::always_inline]] static Chars EndsGroup(Chars c) {
        return c == '=';
    }
};

// The line ends where NUL, CR or LF comes first.
template <class V>
struct IsLineEnd {
    template <class Chars>
    [[gnu::always_inline]] static Chars Of(Chars c) {
        if constexpr (requires { V::LineEnds(c); }) {
            return V::LineEnds(c);
        } else {
            return (c == '\0') | (c == '\r') | (c == '\n');
        }
    }
};

template <class V>
struct IsNotBase64Data {
    template <class Chars>
    [[gnu::always_inline]] static Chars Of(Chars c) {
        Chars data;
        Base64ClassifyOn<V>(c, &data);
        return ~data;
    }
};

// The Test mask of a line shorter than a block, through a copy (kept out of line: its buffer
// would cost every call a stack frame).
template <class V, class Test>
[[gnu::noinline]] std::uint32_t ShortLineHits(const unsigned char* p, std::size_t length) {
    unsigned char copy[V::kWidth] = {};
    std::memcpy(copy, p, length);
    return V::Mask(Test::Of(V::Load(copy))) & ((std::uint32_t{1} << length) - 1);
}

// Position of the first of the `length` characters at p that Test marks, or `length`.
template <class V, class Test>
std::size_t FindFirst(const unsigned char* p, std::size_t length) {
    constexpr std::size_t kWidth = V::kWidth;
    std::size_t at = 0;
    for (; at + kWidth <= length; at += kWidth) {
        const std::uint32_t hits = V::Mask(Test::Of(V::Load(p + at)));
        if (hits != 0) return at + static_cast<std::size_t>(__builtin_ctz(hits));
    }
    if (at == length) return length;
    std::uint32_t hits;
    if (length >= kWidth) {
        // The last block ends at the last character; drop the lanes already looked at.
        const std::size_t start = length - kWidth;
        hits = V::Mask(Test::Of(V::Load(p + start))) >> (at - start);
    } else {
        hits = ShortLineHits<V, Test>(p, length);
    }
    return hits != 0 ? at + static_cast<std::size_t>(__builtin_ctz(hits)) : length;
}

// Cuts the line (NUL at line[size]) at its first CR or LF and returns the length left.
template <class V>
std::size_t CutAtLineEnd(char* line, std::size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    const std::size_t end = FindFirst<V, IsLineEnd<V>>(p, size);
    line[end] = '\0';
    return end;
}

// The lanes of a block that hold the fourth character of a group.
constexpr std::uint32_t kFourthOfGroup = 0x88888888u;

// Writes the one or two bytes of a last group that supplies fewer than three, from a block
// ending at it (the groups before it are known good) decoded into a staging area.
template <class V, class Values>
[[gnu::noinline]] void DecodeShortLastGroup(const unsigned char* in, int bytes,
                                            unsigned char* out) {
    const int whole = bytes / kGroupBytes;
    const int first = whole + 1 - kBlockGroups<V>;
    unsigned char staged[kGroupBytes * kBlockGroups<V>];
    V::StoreGroups(Values::Of(V::Load(in + kGroupChars * first)), staged);
    for (int at = kGroupBytes * whole; at < bytes; ++at) out[at] = staged[at - kGroupBytes * first];
}

// Decodes the groups at `in` into exactly `bytes` bytes at `out`; the last group may supply
// only one or two of its three. Needs a block of groups whose three bytes are all wanted.
// Returns false, having written only bytes that precede that group, when a group other than
// the last is ended early: its bytes are not where the blocks put them.
template <class V, class Values>
bool DecodeGroups(const unsigned char* in, int bytes, unsigned char* out) {
    constexpr int kGroups = kBlockGroups<V>;
    const int whole = bytes / kGroupBytes;
    const auto block = [in](int group, unsigned char* to) {
        const typename V::Chars chars = V::Load(in + kGroupChars * group);
        if ((V::Mask(Values::EndsGroup(chars)) & kFourthOfGroup) != 0) return false;
        V::StoreGroups(Values::Of(chars), to);
        return true;
    };
    int group = 0;
    for (; group + kGroups <= whole; group += kGroups) {
        if (!block(group, out + kGroupBytes * group)) return false;
    }
    // The last block ends at the last whole group, overlapping the one before.
    if (group < whole && !block(whole - kGroups, out + kGroupBytes * (whole - kGroups)))
        return false;
    if (bytes > kGroupBytes * whole) DecodeShortLastGroup<V, Values>(in, bytes, out);
    return true;
}

template <class V>
int IsUuLine(char* line, std::size_t size) {
    return UuLineVerdict(line, CutAtLineEnd<V>(line, size));
}

template <class V>
int DecodeUuLine(const char* line, int length, unsigned char* out) {
    // Taken here: length characters "!" to "M" (1 to 45 bytes) with every group present and at
    // least a block of whole groups.
    const int bytes = length > 0 ? static_cast<unsigned char>(line[0]) - ' ' : 0;
    const int groups = (bytes + kGroupBytes - 1) / kGroupBytes;
    if (bytes < kGroupBytes * kBlockGroups<V> || bytes > kUuMaxLineBytes ||
        length - 1 < kGroupChars * groups)
        return ScalarDecodeUuLine(line, length, out);
    DecodeGroups<V, UuValues>(reinterpret_cast<const unsigned char*>(line) + 1, bytes, out);
    return bytes;
}

template <class V>
int IsBase64Line(char* line, std::size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    // One pass to the first character that is not data (NUL is none): the line end, or a
    // character that refuses the line (which is still cut at its line end).
    const std::size_t end = FindFirst<V, IsNotBase64Data<V>>(p, size);
    if (line[end] != '\0' && line[end] != '\r' && line[end] != '\n') {
        decode_detail::CutAtLineEnd(line + end);
        return -1;
    }
    line[end] = '\0';
    return end != 0 && end % kGroupChars == 0 ? static_cast<int>(end) : -1;
}

template <class V>
int DecodeBase64(const char* text, int length, unsigned char* out) {
    const int groups = length / kGroupChars;
    if (groups <= kBlockGroups<V>) return ScalarDecodeBase64(text, length, out);
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const int bytes = kGroupBytes * groups - Base64PaddedBytes(in + kGroupChars * (groups - 1));
    // Padding before the last group moves the bytes after it: the scalar path places them.
    if (!DecodeGroups<V, Base64Values<V>>(in, bytes, out))
        return ScalarDecodeBase64(text, length, out);
    return bytes;
}

}  // namespace gw::decode_detail::wide
