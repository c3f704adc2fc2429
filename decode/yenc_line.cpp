// yEnc data lines: every character carries its byte plus 42, an "=" escape adds a further 64.
#include <cstddef>

#include "decode/decoder_paths.h"
#include "decode/yenc.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace gw {
namespace {

constexpr unsigned char kOffset = 42;
constexpr unsigned char kEscapeOffset = 64;
constexpr unsigned char kEscape = '=';

bool IsLineEnd(unsigned char c) {
    return c == '\r' || c == '\n';
}

// Decodes from `in` to the line's end; the count written from `at` on.
int DecodeRest(const unsigned char* in, const unsigned char* end, unsigned char* at) {
    unsigned char* const start = at;
    while (in < end) {
        unsigned char c = *in++;
        if (IsLineEnd(c)) break;
        if (c == kEscape) {
            if (in == end || IsLineEnd(*in)) break;
            c = static_cast<unsigned char>(*in++ - kEscapeOffset);
        }
        *at++ = static_cast<unsigned char>(c - kOffset);
    }
    return static_cast<int>(at - start);
}

#if defined(__x86_64__)
constexpr int kBlock = 16;

// Sixteen characters at a time while none is special; at a special one, the block's decoded
// bytes before it stand, and the escape (or the line end) is taken one character at a time.
// Writing a whole block is safe: the output never runs ahead of the input.
int DecodeWide(const unsigned char* in, const unsigned char* end, unsigned char* out) {
    unsigned char* at = out;
    const __m128i escape = _mm_set1_epi8(kEscape);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i offset = _mm_set1_epi8(static_cast<char>(kOffset));
    while (end - in >= kBlock) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi8(chars, escape),
                         _mm_or_si128(_mm_cmpeq_epi8(chars, cr), _mm_cmpeq_epi8(chars, lf)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_sub_epi8(chars, offset));
        const int mask = _mm_movemask_epi8(special);
        if (mask == 0) {
            in += kBlock;
            at += kBlock;
            continue;
        }
        const int plain = __builtin_ctz(static_cast<unsigned>(mask));
        in += plain;
        at += plain;
        if (IsLineEnd(*in) || in + 1 == end || IsLineEnd(in[1])) break;
        *at++ = static_cast<unsigned char>(in[1] - kEscapeOffset - kOffset);
        in += 2;
    }
    return static_cast<int>(at - out) + DecodeRest(in, end, at);
}
#endif

}  // namespace

int DecodeYencLineScalar(const char* line, int length, unsigned char* out) {
    if (length <= 0) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(line);
    return DecodeRest(in, in + length, out);
}

#if defined(__x86_64__)
int decode_detail::DecodeYencLineSse2(const char* line, int length, unsigned char* out) {
    if (length <= 0) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(line);
    return DecodeWide(in, in + length, out);
}
#endif

}  // namespace gw
