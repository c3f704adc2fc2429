// Numbers as the dialogs show and read them: shown with "%u"; read with the standard decimal
// conversion (leading blanks, an optional sign, digits up to the first other character; no
// digits gives 0), in 32-bit arithmetic, so "-1" reads as 4294967295.
//
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gw {

std::uint32_t ConvertDecimal(const std::string& text);

// A TCP port typed by the user: digits only (blanks around them allowed), 1 to 65535.
std::optional<std::uint16_t> ParsePort(const std::string& text);

// The text without blanks at either end.
std::string Trimmed(const std::string& text);

}  // namespace gw
