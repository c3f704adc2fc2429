/*
 * Reads the number a user types for a ranged setting: blanks at both ends are cut, ExactDecimal
 * parses the rest, and the value is kept only if it fits in 32 bits and the row's range.
 */
#include "app/number_text.h"

#include "platform/decimal_text.h"

namespace gw {
namespace {

constexpr const char* kBlanks = " \t\r\n";

}  // namespace

std::optional<std::uint32_t> ParseInRange(const std::string& text, const SettingRow& row) {
    const std::optional<std::uint64_t> value = ExactDecimal(Trimmed(text));
    // The limit is checked before the cast, so 4294967296 cannot wrap to 0 and pass Holds.
    if (!value || *value > UINT32_MAX || !row.Holds(static_cast<std::uint32_t>(*value))) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace gw
