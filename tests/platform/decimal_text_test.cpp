/*
 * Checks three decimal readers on edge cases. ExactDecimal takes only a whole run of digits that
 * fits 64 bits. LeadingDigits reads up to the first non-digit and caps the result at its limit.
 * WrappingDecimal32 skips leading space, accepts a sign and keeps 32 bits.
 */
#include "platform/decimal_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace gw {
namespace {

TEST(DecimalText, ExactTakesOnlyWholeDigitRunsThatFit) {
    const std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"0", 0},
        {"0042", 42},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"+1", std::nullopt},
        {"12x", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ExactDecimal(text), value) << text;
}

TEST(DecimalText, LeadingDigitsStopAtTheFirstOtherCharacterAndCap) {
    const std::pair<const char*, uint64_t> cases[] = {
        {"123 rest", 123}, {"x12", 0},     {"", 0}, {"99999999999999999999999999", 1000},
        {"1000", 1000},    {"1001", 1000},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(LeadingDigits(text, 1000), value) << text;
}

TEST(DecimalText, WrappingReadsAsTheStandardConversionIn32Bits) {
    // "-1" gives 4294967295 because the negation wraps. "4294967296" gives 0, its low 32 bits.
    const std::pair<const char*, uint32_t> cases[] = {
        {"-1", 4294967295u},
        {"  42abc", 42},
        {"\t\r\n7", 7},
        {"abc", 0},
        {"+7", 7},
        {"-", 0},
        {"", 0},
        {"4294967296", 0},
        {"4294967295", 4294967295u},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(WrappingDecimal32(text), value) << text;
}

}  // namespace
}  // namespace gw
