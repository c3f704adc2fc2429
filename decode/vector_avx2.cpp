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

// A 16-entry table in both 128-bit lanes, as the byte shuffle looks up within each lane.
template <class... Entries>
[[gnu::always_inline]] inline __m256i Twice(Entries... entries) {
    return _mm256_setr_epi8(static_cast<char>(entries)..., static_cast<char>(entries)...);
}

struct Avx2 {
    typedef signed char Chars __attribute__((vector_size(32)));
    static constexpr int kWidth = 32;

    [[gnu::always_inline]] static Chars Load(const unsigned char* p) {
        return (Chars)_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    [[gnu::always_inline]] static std::uint32_t Mask(Chars m) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8((__m256i)m));
    }

    // NUL, CR and LF by one lookup: the table holds, for each low nibble, the one line end
    // with that nibble (or a byte no character below 0x80 equals), and the shuffle gives 0 for
    // bytes 0x80 and up, which equal no entry.
    [[gnu::always_inline]] static Chars LineEnds(Chars c) {
        constexpr char kNone = static_cast<char>(0xff);
        const __m256i ends = Twice('\0', kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                                   kNone, '\n', kNone, kNone, '\r', kNone, kNone);
        const __m256i chars = (__m256i)c;
        return (Chars)_mm256_cmpeq_epi8(_mm256_shuffle_epi8(ends, chars), chars);
    }

    // Base64 classes by the character's two nibbles: each table gives, for a nibble, the
    // classes that may hold it, and a character is in the class its two entries share.
    // Bytes 0x80 and up have no class: their high nibble's entry is empty.
    [[gnu::always_inline]] static Chars Base64Classify(Chars c, Chars* data) {
        constexpr char kUpperFirst = 0x01;  // A-O
        constexpr char kUpperLast = 0x02;   // P-Z
        constexpr char kLowerFirst = 0x04;  // a-o
        constexpr char kLowerLast = 0x08;   // p-z
        constexpr char kDigit = 0x10;
        constexpr char kSlash = 0x20;
        constexpr char kPlus = 0x40;
        constexpr char kPad = static_cast<char>(0x80);
        constexpr char kValued = 0x3f;  // the classes whose value the shift gives
        const __m256i by_high = Twice(0, 0, kSlash | kPlus, kDigit | kPad, kUpperFirst, kUpperLast,
                                      kLowerFirst, kLowerLast, 0, 0, 0, 0, 0, 0, 0, 0);
        constexpr char kLetters = kUpperFirst | kUpperLast | kLowerFirst | kLowerLast;
        constexpr char kFirsts = kUpperFirst | kLowerFirst;
        const __m256i by_low =
            Twice(kUpperLast | kLowerLast | kDigit, kLetters | kDigit, kLetters | kDigit,
                  kLetters | kDigit, kLetters | kDigit, kLetters | kDigit, kLetters | kDigit,
                  kLetters | kDigit, kLetters | kDigit, kLetters | kDigit, kLetters,
                  kFirsts | kPlus, kFirsts, kFirsts | kPad, kFirsts, kFirsts | kSlash);
        // Added to a character's code, gives its value; by the high nibble.
        const __m256i shift_by_high =
            Twice(0, 0, 63 - '/', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0);
        constexpr char kStrayValue = 62;

        const __m256i chars = (__m256i)c;
        const __m256i nibble = _mm256_set1_epi8(0x0f);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(chars, 4), nibble);
        const __m256i low = _mm256_and_si256(chars, nibble);
        const __m256i classes =
            _mm256_and_si256(_mm256_shuffle_epi8(by_high, high), _mm256_shuffle_epi8(by_low, low));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i none = _mm256_cmpeq_epi8(classes, zero);
        *data = ~(Chars)none;
        const __m256i unvalued =
            _mm256_cmpeq_epi8(_mm256_and_si256(classes, _mm256_set1_epi8(kValued)), zero);
        const __m256i stray =
            _mm256_andnot_si256(_mm256_cmpeq_epi8(chars, _mm256_set1_epi8('=')), unvalued);
        const __m256i values = _mm256_add_epi8(chars, _mm256_shuffle_epi8(shift_by_high, high));
        return (Chars)_mm256_or_si256(_mm256_andnot_si256(unvalued, values),
                                      _mm256_and_si256(stray, _mm256_set1_epi8(kStrayValue)));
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

const LinePaths kAvx2Paths = {"avx2",
                              wide::IsUuLine<Avx2>,
                              wide::DecodeUuLine<Avx2>,
                              wide::IsBase64Line<Avx2>,
                              wide::DecodeBase64<Avx2>,
                              DecodeYencLineAvx2};

}  // namespace gw::decode_detail

#include "decode/target_options_end.h"

#endif
