// Which paths this machine can run, and the public line functions, which use the fastest.
#include "decode/decoder_paths.h"

#include <cstring>
#include <vector>

#include "decode/decoders.h"
#include "decode/yenc.h"

namespace gw {
namespace decode_detail {

// The order must follow LinePaths: name, the uu test and decoder, the base64 test and decoder,
// then the yEnc decoder.
const LinePaths kScalarPaths = {"scalar",           ScalarIsUuLine,     ScalarDecodeUuLine,
                                ScalarIsBase64Line, ScalarDecodeBase64, DecodeYencLineScalar};

namespace {

// Paths are pushed from slowest to fastest, with the scalar path always first. FastestPaths and
// DecodeYencLine take the last entry, so adding a path out of this order changes which code runs.
std::vector<const LinePaths*> PathsOfThisMachine() {
    std::vector<const LinePaths*> paths = {&kScalarPaths};
#if defined(__x86_64__)
    paths.push_back(&kSse2Paths);  // every x86-64 processor has SSE2
    // The yEnc decoder's AVX2 code also counts bits and takes their lowest.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
        __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        paths.push_back(&kAvx2Paths);
#endif
    return paths;
}

// Appending AVX-512 after every LinePaths entry makes it the last one, and so DecodeYencLine's
// choice, whenever the processor supports it.
std::vector<YencLinePath> YencLinePathsOfThisMachine() {
    std::vector<YencLinePath> paths;
    for (const LinePaths* path : AvailablePaths())
        paths.push_back({path->name, path->decode_yenc_line});
#if defined(__x86_64__)
    if (HasYencAvx512()) paths.push_back({"avx512", DecodeYencLineAvx512});
#endif
    return paths;
}

}  // namespace

std::span<const LinePaths* const> AvailablePaths() {
    // A function-local static runs detection once, on the first call, with thread-safe
    // initialisation, and the span keeps viewing that vector for the life of the program.
    static const std::vector<const LinePaths*> paths = PathsOfThisMachine();
    return paths;
}

std::span<const YencLinePath> AvailableYencLinePaths() {
    static const std::vector<YencLinePath> paths = YencLinePathsOfThisMachine();
    return paths;
}

}  // namespace decode_detail

int IsUuLine(char* line) {
    // Finding the NUL here lets the sized overload skip that scan.
    return IsUuLine(line, std::strlen(line));
}

int IsUuLine(char* line, std::size_t size) {
    return decode_detail::FastestPaths().is_uu_line(line, size);
}

int DecodeUuLine(const char* line, int length, unsigned char* out) {
    return decode_detail::FastestPaths().decode_uu_line(line, length, out);
}

int IsBase64Line(char* line) {
    return IsBase64Line(line, std::strlen(line));
}

int IsBase64Line(char* line, std::size_t size) {
    return decode_detail::FastestPaths().is_base64_line(line, size);
}

int DecodeBase64(const char* text, int length, unsigned char* out) {
    return decode_detail::FastestPaths().decode_base64(text, length, out);
}

int DecodeYencLine(const char* line, int length, unsigned char* out) {
    // The decoder is chosen once, on the first call. The list always holds at least the scalar
    // entry, so back() is valid.
    static const auto decode = decode_detail::AvailableYencLinePaths().back().decode;
    return decode(line, length, out);
}

}  // namespace gw
