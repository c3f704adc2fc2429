#include "app/number_text.h"

#include <cctype>

#include "platform/decimal_text.h"

namespace gw {
namespace {

constexpr std::uint32_t kMaxPort = 65535;
constexpr const char* kBlanks = " \t\r\n";

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::optional<std::uint16_t> ParsePort(const std::string& text) {
    const std::string digits = Trimmed(text);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    for (char c : digits) {
        if (!IsDigit(c)) return std::nullopt;
    }
    const std::uint32_t port = WrappingDecimal32(digits);
    if (port == 0 || port > kMaxPort) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace gw
