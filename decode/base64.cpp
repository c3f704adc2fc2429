// Base64 (RFC 2045 alphabet): the data-line test, the decoder and the encoder.
#include <array>
#include <cstddef>
#include <cstdint>

#include "decode/decoders.h"
#include "decode/line_end.h"
#include "decode/sextets.h"

namespace gw {
namespace {

using decode_detail::CutAtLineEnd;
using decode_detail::JoinSextets;
using decode_detail::StoreTriplet;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr int kCharsPerGroup = 4;
constexpr int kBytesPerGroup = 3;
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

int IsBase64Line(char* line) {
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    while (kCharClass[*p] == kData) ++p;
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

int DecodeBase64(const char* text, int length, unsigned char* out) {
    if (length < kCharsPerGroup) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const auto* end = in + (length / kCharsPerGroup) * kCharsPerGroup;
    unsigned char* const start = out;
    for (; in != end; in += kCharsPerGroup) {
        StoreTriplet(JoinSextets(kDecodeValue[in[0]], kDecodeValue[in[1]], kDecodeValue[in[2]],
                                 kDecodeValue[in[3]]),
                     out, kBytesPerGroup);
        // "x=" at the end of a group drops the third byte, "==" the second as well; the bytes
        // already stored past the group's end are overwritten by the next group.
        const int last_padded = in[3] == kPad;
        const int both_padded = last_padded & (in[2] == kPad);
        out += kBytesPerGroup - last_padded - both_padded;
    }
    return static_cast<int>(out - start);
}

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
