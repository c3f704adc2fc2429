// Base64 (RFC 2045 alphabet): the plain data-line test and decoder (the reference for the vector
// paths), and the encoder.
#include <array>
#include <cstddef>
#include <cstdint>

#include "decode/decoder_paths.h"
#include "decode/decoders.h"
#include "decode/group_tables.h"
#include "decode/line_end.h"

namespace gw {
namespace {

using namespace decode_detail;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
// Characters outside the alphabet decode as "+" rather than being refused.
constexpr unsigned char kStrayValue = 62;

constexpr std::array<unsigned char, 256> kDecodeValue = [] {
    std::array<unsigned char, 256> table{};
    table.fill(kStrayValue);
    for (int value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(kAlphabet[value])] = static_cast<unsigned char>(value);
    table[static_cast<unsigned char>(kPad)] = 0;
    return table;
}();
constexpr GroupTables kBase64Groups = MakeGroupTables(kDecodeValue);

enum CharClass : unsigned char { kData, kLineEnd, kOther };

constexpr std::array<CharClass, 256> kCharClass = [] {
    std::array<CharClass, 256> table{};
    table.fill(kOther);
    for (int value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(kAlphabet[value])] = kData;
    table[static_cast<unsigned char>(kPad)] = kData;
    table['\0'] = kLineEnd;
    table['\r'] = kLineEnd;
    table['\n'] = kLineEnd;
    return table;
}();

}  // namespace

namespace decode_detail {

// "x=" at the end of a group drops its third byte, "==" its second as well.
int Base64PaddedBytes(const unsigned char* group) {
    if (group[3] != kPad) return 0;  // nearly always: a predicted branch beats branch-free code
    return group[2] == kPad ? 2 : 1;
}

int ScalarIsBase64Line(char* line, std::size_t) {
    // One pass finds the line's end and checks its characters.
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    // Two characters a step; the second is read only when the first was data, never past NUL.
    while (kCharClass[p[0]] == kData) {
        if (kCharClass[p[1]] != kData) {
            ++p;
            break;
        }
        p += 2;
    }
    const auto length = static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(line));
    if (kCharClass[*p] == kOther) {
        // Not a data line, but the caller still gets its line cut.
        CutAtLineEnd(line + length);
        return -1;
    }
    line[length] = '\0';
    if (length == 0 || length % kCharsPerGroup != 0) return -1;
    return static_cast<int>(length);
}

int ScalarDecodeBase64(const char* text, int length, unsigned char* out) {
    if (length < kCharsPerGroup) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const int groups = length / kCharsPerGroup;
    unsigned char* at = out;
    // All groups but the last may store a junk fourth byte, which the next group overwrites.
    for (int group = 1; group < groups; ++group, in += kCharsPerGroup) {
        StoreGroupWide(GroupBits(kBase64Groups, in), at);
        at += kBytesPerGroup - Base64PaddedBytes(in);
    }
    const int last = kBytesPerGroup - Base64PaddedBytes(in);
    StoreGroup(GroupBits(kBase64Groups, in), at, last);
    return static_cast<int>(at + last - out);
}

}  // namespace decode_detail

int EncodeBase64(const unsigned char* bytes, int count, char* out) {
    int i = 0;
    for (; i + kBytesPerGroup <= count; i += kBytesPerGroup) {
        const std::uint32_t bits = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        *out++ = kAlphabet[(bits >> 18) & 63];
        *out++ = kAlphabet[(bits >> 12) & 63];
        *out++ = kAlphabet[(bits >> 6) & 63];
        *out++ = kAlphabet[bits & 63];
    }
    const int left = count - i;
    if (left > 0) {
        const std::uint32_t bits = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
        *out++ = kAlphabet[(bits >> 18) & 63];
        *out++ = kAlphabet[(bits >> 12) & 63];
        *out++ = left == 2 ? kAlphabet[(bits >> 6) & 63] : kPad;
        *out++ = kPad;
    }
    *out = '\0';
    return 0;
}

}  // namespace gw
