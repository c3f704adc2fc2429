/*
 * Looks up rows of the settings table and words the messages shown for numbers outside a row's
 * range. FindModeToggle and FindSettingRange scan kSettingTable in table order and return the
 * first row that matches. Key and value names are compared by their upper-cased text, so case
 * never matters. Rows with perServer set match any key one level below the servers' key, through
 * IsServerKey. The two text builders read the row's range, so they may only be given a row that
 * has one.
 */
#include "app/setting_table.h"

#include "platform/ascii_case.h"

namespace gw {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    return UpperCased(a) == UpperCased(b);
}

// Each server's values live one level below the servers' key.
bool IsServerKey(std::string_view keyPath) {
    const std::string_view servers = kServersKey;
    // The size test comes first so that keyPath[servers.size()] is in range; it also refuses the
    // servers' key itself and that key followed by a bare backslash, since neither names a host.
    if (keyPath.size() <= servers.size() + 1 || keyPath[servers.size()] != '\\') return false;
    const std::string_view host = keyPath.substr(servers.size() + 1);
    return SameName(keyPath.substr(0, servers.size()), servers) &&
           host.find('\\') == std::string_view::npos;
}

}  // namespace

const SettingRow* FindModeToggle(int command) {
    for (const SettingRow& row : kSettingTable) {
        if (row.IsModeToggle() && row.control.id == command) return &row;
    }
    return nullptr;
}

const SettingRow* FindSettingRange(std::string_view keyPath, std::string_view name) {
    for (const SettingRow& row : kSettingTable) {
        if (!row.range) continue;
        // A per-server row matches under any host's key, so "Port" under the servers' key plus a
        // host is matched, while "Port" under the control key only reaches the control row.
        const bool keyMatches = row.perServer ? IsServerKey(keyPath) : SameName(keyPath, row.key);
        if (keyMatches && SameName(name, row.name)) return &row;
    }
    return nullptr;
}

// With the WEBPORT row and value 70000 this gives "WEBPORT is 70000, outside 1 to 65535: 80 is
// used instead"; with owner "h" a server row's text begins "Port of server h".
std::string OutOfRangeText(const SettingRow& row, std::uint32_t value, std::string_view owner) {
    std::string subject = row.name;
    if (!owner.empty()) subject += " of server " + std::string(owner);
    return subject + " is " + std::to_string(value) + ", outside " +
           std::to_string(row.range->lowest) + " to " + std::to_string(row.range->highest) + ": " +
           std::to_string(row.fallback) + " is used instead";
}

// With the WEBTHREADS row and field "The thread count" this gives "The thread count must be a
// number from 1 to 256."
std::string NumberFieldText(std::string_view field, const SettingRow& row) {
    return std::string(field) + " must be a number from " + std::to_string(row.range->lowest) +
           " to " + std::to_string(row.range->highest) + ".";
}

}  // namespace gw
