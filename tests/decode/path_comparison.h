// Runs a line through every decoding path this machine has and compares each with the scalar
// reference: the result and every byte of the buffers handed over. The buffers are allocated
// at their exact size, so AddressSanitizer catches a read or write outside them. Shared by the
// differential test and the fuzz targets.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode/decoder_paths.h"
#include "decode/decoders.h"

namespace gw::test {

using decode_detail::LinePaths;
using LineTest = int (*)(char* line);
using LineDecode = int (*)(const char* line, int length, unsigned char* out);

// What a function made of a line: its result, and the line after a line test or the whole
// output buffer after a decode.
struct Outcome {
    int result;
    std::vector<unsigned char> bytes;
    bool operator==(const Outcome&) const = default;
};

inline Outcome RunLineTest(LineTest test, std::string_view line) {
    std::vector<unsigned char> terminated(line.size() + 1, '\0');
    std::copy(line.begin(), line.end(), terminated.begin());
    const int result = test(reinterpret_cast<char*>(terminated.data()));
    return {result, std::move(terminated)};
}

inline Outcome RunDecode(LineDecode decode, const std::vector<char>& line, std::size_t capacity) {
    // A fill the decoders never produce by chance at every position: bytes they should not have
    // written show up as differences.
    constexpr unsigned char kUntouched = 0xa5;
    std::vector<unsigned char> out(capacity, kUntouched);
    const int result = decode(line.data(), static_cast<int>(line.size()), out.data());
    return {result, std::move(out)};
}

// The names of the paths that differ from the scalar reference on `line`; empty when all agree.
inline std::string Disagreements(std::string_view line, LineTest LinePaths::*test,
                                 LineDecode LinePaths::*decode, std::size_t capacity) {
    const LinePaths& reference = decode_detail::kScalarPaths;
    const std::vector<char> exact(line.begin(), line.end());
    const Outcome tested = RunLineTest(reference.*test, line);
    const Outcome decoded = RunDecode(reference.*decode, exact, capacity);
    std::string differing;
    for (const LinePaths* path : decode_detail::AvailablePaths()) {
        if (path == &reference) continue;
        if (RunLineTest(path->*test, line) != tested)
            differing += std::string(path->name) + " line test; ";
        if (RunDecode(path->*decode, exact, capacity) != decoded)
            differing += std::string(path->name) + " decode; ";
    }
    return differing;
}

inline std::string UuDisagreements(std::string_view line) {
    return Disagreements(line, &LinePaths::is_uu_line, &LinePaths::decode_uu_line, kUuMaxLineBytes);
}

inline std::string Base64Disagreements(std::string_view line) {
    return Disagreements(line, &LinePaths::is_base64_line, &LinePaths::decode_base64,
                         3 * (line.size() / 4));
}

}  // namespace gw::test
