// How gwreg shows registry values: a readable form for "query" and an exact, typed form for
// "export" from which every stored byte can be recovered.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry_store.h"

namespace gw::regtool {

// "REG_SZ", "REG_DWORD", ...; "REG_TYPE_<n>" for numbers without a name.
std::string TypeName(std::uint32_t type);

// For people: DWORD as 0x%08x (decimal), texts with unprintable bytes as \xNN, multi-strings
// joined by \0, binary as spaced hex pairs.
std::string DisplayData(const RegistryValue& value);

// One export line without its LF: "name"=dword:0000000e, "name"=sz:"text",
// "name"=multi_sz:"a","b", "name"=hex:01,02, and hex(<type>):... for anything not in the
// canonical form of its type. Quoted texts escape \, " and unprintable bytes (\xNN).
std::string ExportLine(const RegistryValue& value);

}  // namespace gw::regtool
