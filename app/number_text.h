// Numbers as the dialogs read them; plain number fields use WrappingDecimal32.
//
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/setting_table.h"

namespace gw {

// A number typed by the user for a ranged setting: digits only (blanks around them allowed),
// within the range.
std::optional<std::uint32_t> ParseInRange(const std::string& text, const SettingRow& row);

// The text without blanks at either end.
std::string Trimmed(const std::string& text);

}  // namespace gw
