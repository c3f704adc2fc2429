// CRC-32 by carry-less multiplication: the data is folded 64 bytes a step into four 128-bit
// remainders, those into one, and that is reduced to 32 bits (Barrett). The constants are
// powers of x modulo the polynomial, bit-reflected like the CRC. Only the code below the
// target pragma may use PCLMULQDQ and SSE4.1.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "decode/crc32_paths.h"

namespace gw::decode_detail {

bool HasCrc32Clmul() {
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

}  // namespace gw::decode_detail

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("pclmul,sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("pclmul,sse4.1")
#endif

namespace gw::decode_detail {
namespace {

// x^(4*128+32) and x^(4*128-32): fold a remainder over the 64 bytes that follow it.
constexpr std::uint64_t kFold4Low = 0x154442bd4;
constexpr std::uint64_t kFold4High = 0x1c6e41596;
// x^(128+32) and x^(128-32): fold over the next 16 bytes.
constexpr std::uint64_t kFold1Low = 0x1751997d0;
constexpr std::uint64_t kFold1High = 0x0ccaa009e;
// x^64: from 96 bits to 64.
constexpr std::uint64_t kFold64 = 0x163cd6124;
// The polynomial and its Barrett quotient x^64 / P.
constexpr std::uint64_t kPolynomial = 0x1db710641;
constexpr std::uint64_t kBarrett = 0x1f7011641;

[[gnu::always_inline]] inline __m128i Load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The remainder `r` moved past the 16 or 64 bytes `next`, whose constants `k` are, and added.
[[gnu::always_inline]] inline __m128i Fold(__m128i r, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(r, k, 0x00), _mm_clmulepi64_si128(r, k, 0x11)), next);
}

// pshufb controls: from byte 16 - n on, a shift of n bytes towards the end; from 16 + n, n
// bytes towards the start (0x80 gives a zero byte).
alignas(16) constexpr unsigned char kShifts[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// The remainder followed by the last `rest` (1 to 15) bytes, which end at `end`: the
// remainder's first `rest` bytes are folded over the sixteen that follow them, which are the
// rest of the remainder and those bytes.
[[gnu::always_inline]] inline __m128i FoldRest(__m128i r, const unsigned char* end,
                                               std::size_t rest, __m128i k) {
    const __m128i to_end = Load(kShifts + rest);
    const __m128i to_start = Load(kShifts + 16 + rest);
    const __m128i head = _mm_shuffle_epi8(r, to_end);
    // Lanes past the remainder's shifted bytes have the control's top bit set: they take the
    // new bytes.
    const __m128i tail = _mm_blendv_epi8(_mm_shuffle_epi8(r, to_start), Load(end - 16), to_start);
    return Fold(head, k, tail);
}

std::uint32_t Reduce(__m128i r) {
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    // 128 bits to 96, then to 64.
    r = _mm_xor_si128(_mm_srli_si128(r, 8),
                      _mm_clmulepi64_si128(r, _mm_set_epi64x(kFold1High, kFold1Low), 0x10));
    r = _mm_xor_si128(
        _mm_srli_si128(r, 4),
        _mm_clmulepi64_si128(_mm_and_si128(r, low32),
                             _mm_set_epi64x(0, static_cast<long long>(kFold64)), 0x00));
    // Barrett: the quotient's estimate times the polynomial leaves the remainder.
    const __m128i constants = _mm_set_epi64x(kBarrett, kPolynomial);
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(r, low32), constants, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), constants, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(r, q), 1));
}

}  // namespace

std::uint32_t Crc32Clmul(std::uint32_t reg, const unsigned char* bytes, std::size_t size) {
    const unsigned char* const end = bytes + size;
    const __m128i fold1 = _mm_set_epi64x(kFold1High, kFold1Low);
    __m128i r = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(reg)));
    bytes += 16;
    if (end - bytes >= 48) {
        const __m128i fold4 = _mm_set_epi64x(kFold4High, kFold4Low);
        __m128i r1 = Load(bytes);
        __m128i r2 = Load(bytes + 16);
        __m128i r3 = Load(bytes + 32);
        bytes += 48;
        for (; end - bytes >= 64; bytes += 64) {
            r = Fold(r, fold4, Load(bytes));
            r1 = Fold(r1, fold4, Load(bytes + 16));
            r2 = Fold(r2, fold4, Load(bytes + 32));
            r3 = Fold(r3, fold4, Load(bytes + 48));
        }
        r = Fold(Fold(Fold(r, fold1, r1), fold1, r2), fold1, r3);
    }
    for (; end - bytes >= 16; bytes += 16) r = Fold(r, fold1, Load(bytes));
    if (bytes != end) r = FoldRest(r, end, static_cast<std::size_t>(end - bytes), fold1);
    return Reduce(r);
}

}  // namespace gw::decode_detail

#include "decode/target_options_end.h"

#endif
