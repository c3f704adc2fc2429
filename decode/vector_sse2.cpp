// The line functions with SSE2, which every x86-64 processor has: 16 characters a step.
#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "decode/decoder_paths.h"
#include "decode/vector_lines.h"

namespace gw::decode_detail {
namespace {

struct Sse2 {
    typedef signed char Chars __attribute__((vector_size(16)));
    static constexpr int kWidth = 16;

    [[gnu::always_inline]] static Chars Load(const unsigned char* p) {
        return (Chars)_mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }

    [[gnu::always_inline]] static std::uint32_t Mask(Chars m) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8((__m128i)m));
    }

    [[gnu::always_inline]] static void StoreGroups(Chars values, unsigned char* out) {
        const __m128i v = (__m128i)values;
        // No byte multiply-add in SSE2: the pairs by shifts.
        const __m128i pairs = _mm_or_si128(
            _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0xff)), 6), _mm_srli_epi16(v, 8));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32((1 << 16) | 4096));
        // Swap the first and third byte of each group into memory order.
        const __m128i ordered = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_slli_epi32(groups, 16), _mm_set1_epi32(0xff0000)),
                         _mm_and_si128(groups, _mm_set1_epi32(0xff00))),
            _mm_srli_epi32(groups, 16));
        // Close the gap after each group: six bytes in each half, then twelve together.
        const __m128i halves = _mm_or_si128(
            _mm_and_si128(ordered, _mm_set1_epi64x(0xffffff)),
            _mm_and_si128(_mm_srli_epi64(ordered, 8), _mm_set1_epi64x(0xffffff000000)));
        const __m128i packed =
            _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
        const int last_four = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
        std::memcpy(out + 8, &last_four, sizeof last_four);
    }
};

}  // namespace

const LinePaths kSse2Paths = {"sse2",
                              wide::IsUuLine<Sse2>,
                              wide::DecodeUuLine<Sse2>,
                              wide::IsBase64Line<Sse2>,
                              wide::DecodeBase64<Sse2>,
                              DecodeYencLineSse2};

}  // namespace gw::decode_detail

#endif
