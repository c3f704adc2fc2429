// The implementations ("paths") behind the line functions of decoders.h (internal to decode/,
// its tests, fuzz targets and benchmarks).
//
// The plain scalar code is the reference and runs on every machine; the vector paths give
// exactly its results and writes on every input, and hand any line they cannot take whole to
// it. The public functions use the fastest path the machine has, chosen once.
#pragma once

#include <cstddef>
#include <span>

namespace gw::decode_detail {

// One implementation of the line functions that test and decode body lines; the contracts are
// those of the functions of the same name in decoders.h.
struct LinePaths {
    const char* name;
    // The line tests take the size of the NUL-terminated line, as the public overloads do.
    int (*is_uu_line)(char* line, std::size_t size);
    int (*decode_uu_line)(const char* line, int length, unsigned char* out);
    int (*is_base64_line)(char* line, std::size_t size);
    int (*decode_base64)(const char* text, int length, unsigned char* out);
    // DecodeYencLine of yenc.h; it may write anywhere in the `length` bytes at `out`.
    int (*decode_yenc_line)(const char* line, int length, unsigned char* out);
};

extern const LinePaths kScalarPaths;
#if defined(__x86_64__)
extern const LinePaths kSse2Paths;
extern const LinePaths kAvx2Paths;
#endif

// Every path this machine can run, the scalar reference first and the fastest last.
std::span<const LinePaths* const> AvailablePaths();

// The path the public functions use.
inline const LinePaths& FastestPaths() {
    static const LinePaths& fastest = *AvailablePaths().back();
    return fastest;
}

// The scalar reference, which the vector paths call for the lines they cannot take whole.
// The scalar tests find the end themselves and ignore `size`.
int ScalarIsUuLine(char* line, std::size_t size);
int ScalarDecodeUuLine(const char* line, int length, unsigned char* out);
int ScalarIsBase64Line(char* line, std::size_t size);
int ScalarDecodeBase64(const char* text, int length, unsigned char* out);

#if defined(__x86_64__)
int DecodeYencLineSse2(const char* line, int length, unsigned char* out);
int DecodeYencLineAvx2(const char* line, int length, unsigned char* out);
int DecodeYencLineAvx512(const char* line, int length, unsigned char* out);
// Whether the processor has what DecodeYencLineAvx512 uses: AVX-512 with byte compression.
bool HasYencAvx512();
#endif

// A yEnc line decoder, DecodeYencLine of yenc.h, by its name.
struct YencLinePath {
    const char* name;
    int (*decode)(const char* line, int length, unsigned char* out);
};

// Every yEnc line decoder this machine can run: those of AvailablePaths in their order, then
// AVX-512 where the processor has it. DecodeYencLine uses the last.
std::span<const YencLinePath> AvailableYencLinePaths();

// Rules every path shares, written once in the scalar code.

// How many of its three bytes a base64 group loses to "=" padding (0, 1 or 2).
int Base64PaddedBytes(const unsigned char* group);

}  // namespace gw::decode_detail
