// Numbers as the dialogs read them; plain number fields use WrappingDecimal32.
//
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gw {

// A TCP port typed by the user: digits only (blanks around them allowed), 1 to 65535.
std::optional<std::uint16_t> ParsePort(const std::string& text);

// The text without blanks at either end.
std::string Trimmed(const std::string& text);

}  // namespace gw
