// The yEnc data-line decoder with AVX2: 32 characters a step. Escapes and the line end are
// found by compares into bit masks; each block is decoded whole (less 64 where an escape came
// before, less 42 everywhere), and its kept characters are packed together by a byte shuffle
// whose control comes from a table, eight lanes at a time. Only the code below the target
// pragma may use AVX2.
#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "decode/decoder_paths.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt,bmi,bmi2")
#endif

namespace gw::decode_detail {
namespace {

constexpr int kWidth = 32;
constexpr std::uint32_t kAllLanes = ~std::uint32_t{0};

// For each mask of eight lanes, the shuffle control that moves the marked lanes to the front
// in order; the other entries are 0x80, which gives a zero byte.
constexpr std::array<std::uint64_t, 256> kPackControls = [] {
    std::array<std::uint64_t, 256> controls{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t control = 0;
        int to = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if (mask & (1u << lane)) control |= std::uint64_t(lane) << (8 * to++);
        }
        for (; to < 8; ++to) control |= std::uint64_t{0x80} << (8 * to);
        controls[mask] = control;
    }
    return controls;
}();

// Which of the "=" lanes escape the lane after them, when "=" follow one another: the first of
// a run does, the second is the escaped character, and so on. Never seen in what encoders
// write, so taken one lane at a time.
[[gnu::noinline]] std::uint32_t EscapersOfRuns(std::uint32_t equals) {
    std::uint32_t escapers = 0;
    for (std::uint32_t left = equals; left != 0; left &= left - 1) {
        const std::uint32_t lane = left & -left;
        if ((escapers & (lane >> 1)) == 0) escapers |= lane;
    }
    return escapers;
}

// One bit per lane into 0xff lanes.
[[gnu::always_inline]] inline __m256i LanesOf(std::uint32_t mask) {
    const __m256i spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask)),
                            _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                             2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i bits = _mm256_set1_epi64x(0x8040201008040201);
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bits), bits);
}

// Writes the `keep` lanes of `bytes` packed to `out`, eight bytes a group: each group's store
// may write up to eight bytes past its packed ones. Returns the number kept.
[[gnu::always_inline]] inline int StorePacked(__m256i bytes, std::uint32_t keep,
                                              unsigned char* out) {
    if (keep == kAllLanes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
        return kWidth;
    }
    constexpr std::uint64_t kSecondGroup = 0x0808080808080808;
    const __m256i control =
        _mm256_setr_epi64x(static_cast<long long>(kPackControls[keep & 0xff]),
                           static_cast<long long>(kPackControls[(keep >> 8) & 0xff] | kSecondGroup),
                           static_cast<long long>(kPackControls[(keep >> 16) & 0xff]),
                           static_cast<long long>(kPackControls[keep >> 24] | kSecondGroup));
    const __m256i packed = _mm256_shuffle_epi8(bytes, control);
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    unsigned char* at = out;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), low);
    at += _mm_popcnt_u32(keep & 0xff);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_unpackhi_epi64(low, low));
    at += _mm_popcnt_u32(keep & 0xff00);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), high);
    at += _mm_popcnt_u32(keep & 0xff0000);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_unpackhi_epi64(high, high));
    return _mm_popcnt_u32(keep);
}

// The state between blocks: whether the line has ended, and whether the first lane of the next
// block is escaped by an "=" that ended this one.
struct Carry {
    bool ended = false;
    std::uint32_t escaped = 0;  // 0 or 1
};

// Decodes the `lanes` of the 32 characters at `chars` (one run of lanes up to the last, the
// first of them `first`) into `out`; returns the number of bytes written.
[[gnu::always_inline]] inline int DecodeBlock(const unsigned char* chars, std::uint32_t lanes,
                                              int first, Carry& carry, unsigned char* out) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chars));
    const auto mask_of = [](__m256i m) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
    };
    const std::uint32_t equals = mask_of(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('=')));
    const std::uint32_t ends =
        mask_of(_mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('\r')),
                                _mm256_cmpeq_epi8(c, _mm256_set1_epi8('\n'))));
    std::uint32_t live = lanes;
    if ((ends & lanes) != 0) {
        live &= _blsmsk_u32(ends & lanes) >> 1;  // the lanes before the first line end
        carry.ended = true;
    }
    const std::uint32_t escaped_first = carry.escaped << first;
    const std::uint32_t candidates = equals & live & ~escaped_first;
    const std::uint32_t escapers =
        (candidates & (candidates << 1)) != 0 ? EscapersOfRuns(candidates) : candidates;
    // An "=" in the last live lane before the line end escapes nothing and is dropped.
    carry.escaped = escapers >> (kWidth - 1);
    const std::uint32_t escaped = (escapers << 1) | escaped_first;
    const __m256i offsets = _mm256_add_epi8(
        _mm256_set1_epi8(42), _mm256_and_si256(LanesOf(escaped), _mm256_set1_epi8(64)));
    return StorePacked(_mm256_sub_epi8(c, offsets), live & ~escapers, out);
}

}  // namespace

int DecodeYencLineAvx2(const char* line, int length, unsigned char* out) {
    if (length <= 0) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(line);
    Carry carry;
    unsigned char* at = out;
    int done = 0;
    // A whole block's stores stay inside it: the output never runs ahead of the input.
    for (; length - done >= kWidth; done += kWidth) {
        at += DecodeBlock(in + done, kAllLanes, 0, carry, at);
        if (carry.ended) return static_cast<int>(at - out);
    }
    const int rest = length - done;
    if (rest == 0) return static_cast<int>(at - out);
    // The last characters: a block ending at the line's end (or a copy of a short line), its
    // bytes staged, as its stores may reach past the line.
    alignas(kWidth) unsigned char staged[kWidth];
    int count;
    if (length >= kWidth) {
        const int first = kWidth - rest;
        count = DecodeBlock(in + length - kWidth, kAllLanes << first, first, carry, staged);
    } else {
        alignas(kWidth) unsigned char copy[kWidth] = {};
        std::memcpy(copy, in, static_cast<std::size_t>(rest));
        count = DecodeBlock(copy, (std::uint32_t{1} << rest) - 1, 0, carry, staged);
    }
    std::memcpy(at, staged, static_cast<std::size_t>(count));
    return static_cast<int>(at - out) + count;
}

}  // namespace gw::decode_detail

#include "decode/target_options_end.h"

#endif
