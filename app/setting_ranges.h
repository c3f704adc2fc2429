// The DWORD settings that only make sense within a range, each with the default that stands in
// for a value outside it. Loading replaces a stored value outside its range by the default and
// says so once; the dialogs refuse one; gwreg will not store one. Every other DWORD setting
// takes any value (several read -1 as "no limit").
//
// Constant data; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/registry_keys.h"
#include "engine/engine.h"

namespace gw {

struct SettingRange {
    // The key path under HKEY_LOCAL_MACHINE; for kServerPort, the key below it of each server.
    const char* key;
    const char* name;
    std::uint32_t lowest;
    std::uint32_t highest;
    std::uint32_t fallback;

    bool Holds(std::uint32_t value) const { return lowest <= value && value <= highest; }
};

inline constexpr SettingRange kServerPort{kServersKey, "Port", 1, 65535, kDefaultNntpPort};
inline constexpr SettingRange kWorkerThreads{kModeKey, "THREADS", 0, kWorkerCount, 3};
inline constexpr SettingRange kWebPort{kPeekhallKey, "WEBPORT", 1, 65535, 80};
// More threads than this buy nothing but memory: a worker serves one connection at a time.
inline constexpr SettingRange kWebThreads{kPeekhallKey, "WEBTHREADS", 1, 256, 1};

// The range of the value `name` under `keyPath` (HKEY_LOCAL_MACHINE; names compared without
// regard to case), or null when the value takes any number.
const SettingRange* FindSettingRange(std::string_view keyPath, std::string_view name);

// The status-log line for a stored value outside its range. `owner` names the server for a
// value under a server's key, and is empty otherwise.
std::string OutOfRangeText(const SettingRange& range, std::uint32_t value,
                           std::string_view owner = {});

// What a dialog says of a number field outside its range: "The port must be a number from 1 to
// 65535."
std::string NumberFieldText(std::string_view field, const SettingRange& range);

}  // namespace gw
