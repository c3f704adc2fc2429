// Typed reads of one setting with its fallback, over an open RegConfig: a value that cannot
// be read (missing, of another size, longer than its buffer) gives the default. Reads never
// write past their buffer and never walk past the byte count the store returned.
//
// Any thread, one RegConfig per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_error.h"
#include "app/setting_table.h"
#include "regconfig/regconfig.h"

namespace gw {

// Text values are read into buffers of this size.
inline constexpr int kTextValueCapacity = 1024;

// The DWORD `name`, or `fallback` (stored at once when writeBack says so).
std::uint32_t ReadDword(RegConfig& key, const char* name, std::uint32_t fallback,
                        WriteBack writeBack);

// The DWORD of a row of the settings table, with the row's default and write-back.
std::uint32_t ReadDword(RegConfig& key, const SettingRow& row);

// The DWORD of a ranged setting, as ReadDword reads it with the row's default (stored when
// missing). A stored value outside the range gives the default as well, which is stored over
// it, and `outOfRange` receives the line that tells the user; it is left alone otherwise.
// `owner` names the server whose key holds the value, if any.
std::uint32_t ReadDwordInRange(RegConfig& key, const SettingRow& row, std::string* outOfRange,
                               std::string_view owner = {});

// The text `name` (ended at the returned byte count or at a NUL within it), or none when it
// cannot be read or needs more than `capacity` bytes.
std::optional<std::string> ReadText(RegConfig& key, const char* name,
                                    int capacity = kTextValueCapacity);

// The text of a row of the settings table, or its default (stored at once when the row says so).
std::string ReadTextOrDefault(RegConfig& key, const SettingRow& row,
                              int capacity = kTextValueCapacity);

// The strings of the multi-string `name` up to the first empty one or the end of the data,
// whichever comes first; none when it cannot be read.
std::optional<std::vector<std::string>> ReadMultiString(RegConfig& key, const char* name,
                                                        int capacity = kTextValueCapacity);

// The stored form of a multi-string: each string and a NUL, then one more NUL. An empty list
// is stored with length 0.
std::string MultiStringBytes(const std::vector<std::string>& strings);

// A write that fails says which value was not stored and why; the program runs on with the
// value it has.
AppResult<void> WriteDword(RegConfig& key, const char* name, std::uint32_t value);
AppResult<void> WriteText(RegConfig& key, const char* name, const std::string& text);
AppResult<void> WriteMultiString(RegConfig& key, const char* name, const std::string& bytes);
// Opens the key below HKEY_LOCAL_MACHINE (created when missing) and writes the DWORD; either
// failure says the value was not stored.
AppResult<void> StoreDword(const char* keyPath, const char* name, std::uint32_t value);
void DeleteValue(RegConfig& key, const char* name);

}  // namespace gw
