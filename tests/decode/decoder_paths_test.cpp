// The vector decoding paths against the scalar reference, on adversarial and random lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "decode/decoder_paths.h"
#include "path_comparison.h"

namespace gw {
namespace {

using decode_detail::AvailablePaths;
using decode_detail::LinePaths;

constexpr std::size_t kLongestLine = 100;
const std::string kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Deterministic, so a failure repeats.
class Random {
  public:
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    std::size_t Below(std::size_t bound) { return Next() % bound; }

  private:
    std::uint32_t state_ = 2463534242u;
};

// A well-formed uuencoded line of `length` characters: as many bytes as its groups hold.
std::string UuLine(std::size_t length, Random& random) {
    if (length == 0) return "";
    const std::size_t bytes = std::min<std::size_t>(kUuMaxLineBytes, 3 * ((length - 1) / 4));
    std::string line(1, bytes == 0 ? '`' : static_cast<char>(' ' + bytes));
    while (line.size() < length) line += static_cast<char>(' ' + random.Below(65));
    return line;
}

std::string Base64Line(std::size_t length, Random& random) {
    std::string line;
    while (line.size() < length) line += kBase64Alphabet[random.Below(64)];
    return line;
}

std::string Printable(std::string_view line) {
    std::string shown;
    for (unsigned char c : line) {
        if (c >= ' ' && c < 127) {
            shown += static_cast<char>(c);
        } else {
            shown +=
                "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
        }
    }
    return shown;
}

// Stops at the first line a path gets wrong: one is enough to find the fault.
#define EXPECT_PATHS_AGREE(compare, line)                                     \
    do {                                                                      \
        const std::string differing = compare(line);                          \
        if (!differing.empty()) {                                             \
            ADD_FAILURE() << differing << "on \"" << Printable(line) << "\""; \
            return;                                                           \
        }                                                                     \
    } while (false)

TEST(DecoderPaths, ScalarFirstAndEveryVectorPathTheMachineHas) {
    const auto paths = AvailablePaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), &decode_detail::kScalarPaths);
    EXPECT_EQ(&decode_detail::FastestPaths(), paths.back());
#if defined(__x86_64__)
    const bool has_avx2 = std::any_of(paths.begin(), paths.end(), [](const LinePaths* p) {
        return p == &decode_detail::kAvx2Paths;
    });
    EXPECT_EQ(paths.size(), has_avx2 ? 3u : 2u);
    EXPECT_EQ(has_avx2, __builtin_cpu_supports("avx2") != 0);
#endif
}

using MakeLine = std::string (*)(std::size_t length, Random& random);
using MakeComparison = test::PathComparison (*)(std::size_t length);

// Each well-formed line of every length up to kLongestLine, and each of its copies with one
// character replaced by any code.
void ExpectEveryCodeAtEveryPosition(MakeLine make_line, MakeComparison make_comparison) {
    Random random;
    for (std::size_t length = 0; length <= kLongestLine; ++length) {
        test::PathComparison comparison = make_comparison(length);
        const auto compare = [&](std::string_view line) { return comparison.Disagreements(line); };
        std::string line = make_line(length, random);
        EXPECT_PATHS_AGREE(compare, line);
        for (std::size_t at = 0; at < length; ++at) {
            const char was = line[at];
            for (int code = 0; code < 256; ++code) {
                line[at] = static_cast<char>(code);
                EXPECT_PATHS_AGREE(compare, line);
            }
            line[at] = was;
        }
    }
}

TEST(DecoderPaths, UuEveryCodeAtEveryPositionOfEveryLength) {
    ExpectEveryCodeAtEveryPosition(UuLine, test::UuComparison);
}

TEST(DecoderPaths, Base64EveryCodeAtEveryPositionOfEveryLength) {
    ExpectEveryCodeAtEveryPosition(Base64Line, test::Base64Comparison);
}

TEST(DecoderPaths, LinesCutAtEveryPoint) {
    Random random;
    // Full lines as encoders write them, padded and with their line ends.
    const std::string full_uu = UuLine(61, random) + "\r\n";
    const std::string uu_lines[] = {full_uu, "M" + full_uu.substr(1, 60) + "``\r\n",
                                    "-2&5L;&\\L(%=O<FQD(0``\n", "#0V%T\r\n"};
    const std::string data = Base64Line(74, random);
    const std::string base64_lines[] = {data + "==\r\n", data + "A=\r\n", data + "AB\r\n",
                                        data.substr(0, 40) + "==" + data.substr(0, 34) + "\n"};
    for (const std::string& line : uu_lines) {
        for (std::size_t cut = 0; cut <= line.size(); ++cut)
            EXPECT_PATHS_AGREE(test::UuDisagreements, line.substr(0, cut));
    }
    for (const std::string& line : base64_lines) {
        for (std::size_t cut = 0; cut <= line.size(); ++cut)
            EXPECT_PATHS_AGREE(test::Base64Disagreements, line.substr(0, cut));
    }
}

TEST(DecoderPaths, RandomLines) {
    Random random;
    // Mostly characters a line may hold, with the ones that end or spoil it now and then.
    const std::string specials = std::string("=\r\n \0`-_~\x80\xff", 12);
    const auto character = [&](const std::string& usual) {
        return random.Below(16) == 0 ? specials[random.Below(specials.size())]
                                     : usual[random.Below(usual.size())];
    };
    std::string uu_chars;
    for (char c = ' '; c <= '`'; ++c) uu_chars += c;
    for (int round = 0; round < 20000; ++round) {
        // Up to the longest line a reader passes on, for base64 text beyond a line's usual size.
        const std::size_t length = random.Below(8) == 0 ? random.Below(4000) : random.Below(160);
        std::string uu(1, static_cast<char>(' ' + random.Below(64)));
        std::string base64;
        while (uu.size() < length) uu += character(uu_chars);
        while (base64.size() < length) base64 += character(kBase64Alphabet);
        EXPECT_PATHS_AGREE(test::UuDisagreements, uu);
        EXPECT_PATHS_AGREE(test::Base64Disagreements, base64);
    }
}

}  // namespace
}  // namespace gw
