// CRC-32 by carry-less multiplication on 512-bit vectors: the data is folded 256 bytes a step
// into four 512-bit remainders and those into one; the 128-bit code takes it from there. The
// constants are powers of x modulo the polynomial, bit-reflected like the CRC. Only the code below
// the target pragma may use AVX-512.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "decode/crc32_paths.h"

namespace gw::decode_detail {

bool HasCrc32Vpclmul() {
    return HasCrc32Clmul() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("vpclmulqdq");
}

}  // namespace gw::decode_detail

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,vpclmulqdq,pclmul,sse4.1")
#endif

namespace gw::decode_detail {
namespace {

constexpr std::size_t kStep = 64;
constexpr std::size_t kSteps = 4;
// x^(2048+32) and x^(2048-32): fold a remainder over the 256 bytes that follow it.
constexpr long long kFold256Low = 0x11542778a;
constexpr long long kFold256High = 0x1322d1430;
// x^(512+32) and x^(512-32): over the next 64 bytes.
constexpr long long kFold64Low = 0x154442bd4;
constexpr long long kFold64High = 0x1c6e41596;

[[gnu::always_inline]] inline __m512i Load(const unsigned char* p) {
    return _mm512_loadu_si512(p);
}

// Each 128-bit lane of `r` moved past the bytes its lane of `k` stands for, and added to
// `next`.
[[gnu::always_inline]] inline __m512i Fold(__m512i r, __m512i k, __m512i next) {
    constexpr int kXorOfThree = 0x96;
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(r, k, 0x00),
                                     _mm512_clmulepi64_epi128(r, k, 0x11), next, kXorOfThree);
}

[[gnu::always_inline]] inline __m512i Constants(long long low, long long high) {
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

}  // namespace

std::uint32_t Crc32Vpclmul(std::uint32_t reg, const unsigned char* bytes, std::size_t size) {
    const unsigned char* const end = bytes + size;
    __m512i r0 = _mm512_xor_si512(Load(bytes),
                                  _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
    __m512i r1 = Load(bytes + kStep);
    __m512i r2 = Load(bytes + 2 * kStep);
    __m512i r3 = Load(bytes + 3 * kStep);
    bytes += kSteps * kStep;
    const __m512i fold256 = Constants(kFold256Low, kFold256High);
    for (; static_cast<std::size_t>(end - bytes) >= kSteps * kStep; bytes += kSteps * kStep) {
        r0 = Fold(r0, fold256, Load(bytes));
        r1 = Fold(r1, fold256, Load(bytes + kStep));
        r2 = Fold(r2, fold256, Load(bytes + 2 * kStep));
        r3 = Fold(r3, fold256, Load(bytes + 3 * kStep));
    }
    const __m512i fold64 = Constants(kFold64Low, kFold64High);
    __m512i r = Fold(Fold(Fold(r0, fold64, r1), fold64, r2), fold64, r3);
    for (; static_cast<std::size_t>(end - bytes) >= kStep; bytes += kStep) {
        r = Fold(r, fold64, Load(bytes));
    }
    // The remainder taken as the bytes of a message gives the CRC register so far.
    alignas(kStep) unsigned char remainder[kStep];
    _mm512_store_si512(remainder, r);
    reg = Crc32Clmul(0, remainder, sizeof remainder);
    const auto rest = static_cast<std::size_t>(end - bytes);
    return rest >= kCrc32ClmulLeast ? Crc32Clmul(reg, bytes, rest) : Crc32Tables(reg, bytes, rest);
}

}  // namespace gw::decode_detail

#include "decode/target_options_end.h"

#endif
