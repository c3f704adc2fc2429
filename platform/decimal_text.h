// The three ways numbers are read out of text that may hold anything. Each reader says what it
// does with text that is not a clean number, and none ever overflows.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gw {

// Digits only, the whole text, within 64 bits; anything else is no number. For fields that
// must be exact (protocol values, file names).
inline std::optional<uint64_t> ExactDecimal(std::string_view text) {
    uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return {};
    return value;
}

// The run of digits at the start of `text` (0 when there is none), capped at `limit`. For
// counts from a server, where a huge value must not wrap into a small one.
inline uint64_t LeadingDigits(std::string_view text, uint64_t limit) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > limit) value = limit;
    }
    return value;
}

// The standard C conversion: leading blanks, an optional sign, digits up to the first other
// character (none gives 0), in 32-bit arithmetic, so "-1" reads as 4294967295. For values
// whose stored form was always read this way.
inline uint32_t WrappingDecimal32(std::string_view text) {
    size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos) return 0;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') ++at;
    uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10u + static_cast<uint32_t>(text[at] - '0');
    }
    return negative ? 0u - value : value;
}

}  // namespace gw
