// The line functions with AVX2, for processors that have it: 32 characters a step. Only the
// code below the target pragma may use AVX2; the includes stay above it, so that no function
// shared with the rest of the program is compiled for AVX2.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/decoder_paths.h"
#include "decode/decoders.h"
#include "decode/line_end.h"
#include "decode/uu_line_length.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "decode/vector_lines.h"

namespace gw::decode_detail {
namespace {

struct Avx2 {
    typedef signed char Chars __attribute__((vector_size(32)));
    static constexpr int kWidth = 32;

    [[gnu::always_inline]] static Chars Load(const unsigned char* p) {
        return (Chars)_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    [[gnu::always_inline]] static std::uint32_t Mask(Chars m) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8((__m256i)m));
    }

    [[gnu::always_inline]] static void StoreGroups(Chars values, unsigned char* out) {
        const __m256i pairs = _mm256_maddubs_epi16((__m256i)values, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32((1 << 16) | 4096));
        // Three bytes of each group in memory order, twelve to each 128-bit half, then the
        // halves joined.
        const __m256i ordered = _mm256_shuffle_epi8(
            groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1,
                                     0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
        const __m256i packed =
            _mm256_permutevar8x32_epi32(ordered, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
    }
};

}  // namespace

const LinePaths kAvx2Paths = {"avx2", wide::IsUuLine<Avx2>, wide::DecodeUuLine<Avx2>,
                              wide::IsBase64Line<Avx2>, wide::DecodeBase64<Avx2>};

}  // namespace gw::decode_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
