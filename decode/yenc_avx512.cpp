// The yEnc data-line decoder with AVX-512: 64 characters a step. Escapes and the line end are
// compared into 64-bit masks; a step is decoded whole (less 64 where an escape came before,
// less 42 everywhere) and its kept characters are packed together by VPCOMPRESSB. The last
// characters of a line are loaded and stored under a mask, so a short line costs one step and
// nothing past the line is touched. Only the code below the target pragma may use AVX-512.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "decode/decoder_paths.h"
#include "decode/yenc.h"

namespace gw::decode_detail {

bool HasYencAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

}  // namespace gw::decode_detail

#if defined(__clang__)
#pragma clang attribute push( \
    __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt")
#endif

namespace gw::decode_detail {
namespace {

constexpr int kWidth = 64;
constexpr std::uint64_t kAllLanes = ~std::uint64_t{0};

// A step holding "=" that follow one another; taken by the plain decoder, as encoders never
// write it.
constexpr int kRunOfEscapes = -1;

// Decodes the `lanes` of the step at `in` (all of them, or a run from the first) to `at`;
// returns the number of bytes written, or kRunOfEscapes having written nothing. `escaped` tells
// whether lane 0 is escaped by an "=" that ended the step before, and on return whether the
// next step's lane 0 is; `ended` is set when the step holds the line end.
[[gnu::always_inline]] inline int DecodeStep(const unsigned char* in, std::uint64_t lanes,
                                             std::uint64_t& escaped, bool& ended,
                                             unsigned char* at) {
    const bool whole = lanes == kAllLanes;
    // Lanes past the line load as NUL, which is no line end.
    const __m512i c = _mm512_maskz_loadu_epi8(lanes, in);
    const std::uint64_t ends = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('\r')) |
                               _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('\n'));
    ended = ends != 0;
    // The lanes before the first line end.
    const std::uint64_t live = ended ? _blsmsk_u64(ends) >> 1 : lanes;
    // Compared unmasked, so that the compare need not wait for the line end.
    const std::uint64_t escapers =
        _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('=')) & live & ~escaped;
    if ((escapers & (escapers << 1)) != 0) return kRunOfEscapes;
    // An "=" in the last live lane before the line end escapes nothing and is dropped.
    const std::uint64_t escapes = (escapers << 1) | escaped;
    escaped = escapers >> (kWidth - 1);
    __m512i decoded = _mm512_sub_epi8(c, _mm512_set1_epi8(42));
    decoded = _mm512_mask_sub_epi8(decoded, escapes, decoded, _mm512_set1_epi8(64));
    const std::uint64_t keep = live & ~escapers;
    const int count = static_cast<int>(_mm_popcnt_u64(keep));
    // Packing every step costs less than a branch on whether it holds an escape.
    decoded = _mm512_maskz_compress_epi8(keep, decoded);
    // A whole step's stores stay inside it: the output never runs ahead of the input.
    if (whole) {
        _mm512_storeu_si512(at, decoded);
    } else {
        _mm512_mask_storeu_epi8(at, _bzhi_u64(kAllLanes, count), decoded);
    }
    return count;
}

}  // namespace

int DecodeYencLineAvx512(const char* line, int length, unsigned char* out) {
    if (length <= 0) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(line);
    unsigned char* at = out;
    std::uint64_t escaped = 0;
    bool ended = false;
    int done = 0;
    int count = 0;
    for (; length - done >= kWidth; done += kWidth) {
        count = DecodeStep(in + done, kAllLanes, escaped, ended, at);
        if (count == kRunOfEscapes) break;
        at += count;
        if (ended) return static_cast<int>(at - out);
    }
    if (count != kRunOfEscapes) {
        const int rest = length - done;
        // Most lines have their line end alone in the last step.
        if (rest == 0 || in[done] == '\r' || in[done] == '\n') return static_cast<int>(at - out);
        count = DecodeStep(in + done, _bzhi_u64(kAllLanes, rest), escaped, ended, at);
        if (count != kRunOfEscapes) return static_cast<int>(at + count - out);
    }
    // The plain decoder goes on from the "=" that escapes this step's lane 0, if one does: the
    // bytes before it are written, and it writes no further than the characters it takes.
    const int from = done - static_cast<int>(escaped);
    return static_cast<int>(at - out) + DecodeYencLineScalar(line + from, length - from, at);
}

}  // namespace gw::decode_detail

#include "decode/target_options_end.h"

#endif
