// Runs a line through every decoding path this machine has and compares each with the scalar
// reference: the result and every byte of the buffers handed over. The buffers are allocated
// at their exact size, so AddressSanitizer catches a read or write outside them. Shared by the
// differential test and the fuzz targets.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decoder_paths.h"
#include "decode/decoders.h"

namespace gw::test {

using decode_detail::LinePaths;
using LineTest = int (*)(char* line, std::size_t size);
using LineDecode = int (*)(const char* line, int length, unsigned char* out);

// Compares the paths on lines of one length. Its buffers are allocated once, at their exact
// size, and reused for every line.
class PathComparison {
  public:
    PathComparison(std::size_t length, LineTest LinePaths::*test, LineDecode LinePaths::*decode,
                   std::size_t capacity)
        : test_(test),
          decode_(decode),
          line_(length),
          want_(length, capacity),
          got_(length, capacity) {}

    // The names of the paths that differ from the scalar reference on `line` (of the length
    // given at construction); empty when all agree.
    std::string Disagreements(std::string_view line) {
        std::copy(line.begin(), line.end(), line_.begin());
        Run(decode_detail::kScalarPaths, &want_);
        std::string differing;
        for (const LinePaths* path : decode_detail::AvailablePaths()) {
            if (path == &decode_detail::kScalarPaths) continue;
            Run(*path, &got_);
            if (got_.tested != want_.tested || got_.terminated != want_.terminated)
                differing += std::string(path->name) + " line test; ";
            if (got_.decoded != want_.decoded || got_.out != want_.out)
                differing += std::string(path->name) + " decode; ";
        }
        return differing;
    }

  private:
    // What a path made of the line: the line test's result and the line after it, the
    // decoder's result and its whole output buffer.
    struct Outcome {
        Outcome(std::size_t length, std::size_t capacity) : terminated(length + 1), out(capacity) {}
        int tested = 0;
        std::vector<unsigned char> terminated;
        int decoded = 0;
        std::vector<unsigned char> out;
    };

    void Run(const LinePaths& path, Outcome* outcome) {
        std::copy(line_.begin(), line_.end(), outcome->terminated.begin());
        outcome->terminated.back() = '\0';
        // The whole line's size: a NUL inside it must end the line on every path.
        outcome->tested = (path.*test_)(reinterpret_cast<char*>(outcome->terminated.data()),
                                        line_.size());
        // A fill the decoders never produce by chance at every position: bytes they should
        // not have written show up as differences.
        constexpr unsigned char kUntouched = 0xa5;
        std::fill(outcome->out.begin(), outcome->out.end(), kUntouched);
        outcome->decoded =
            (path.*decode_)(line_.data(), static_cast<int>(line_.size()), outcome->out.data());
    }

    LineTest LinePaths::*test_;
    LineDecode LinePaths::*decode_;
    std::vector<char> line_;
    Outcome want_;
    Outcome got_;
};

inline PathComparison UuComparison(std::size_t length) {
    return PathComparison(length, &LinePaths::is_uu_line, &LinePaths::decode_uu_line,
                          kUuMaxLineBytes);
}

inline PathComparison Base64Comparison(std::size_t length) {
    return PathComparison(length, &LinePaths::is_base64_line, &LinePaths::decode_base64,
                          3 * (length / 4));
}

inline std::string UuDisagreements(std::string_view line) {
    return UuComparison(line.size()).Disagreements(line);
}

inline std::string Base64Disagreements(std::string_view line) {
    return Base64Comparison(line.size()).Disagreements(line);
}

}  // namespace gw::test
