/*
 * Looks up the allowed range of a stored number by key path and value name, compared without case.
 * It also builds the texts that report an out-of-range stored value or dialog field. The port
 * alone is matched against any one server's key.
 */
#include "app/setting_ranges.h"

#include "platform/ascii_case.h"

namespace gw {
namespace {

constexpr const SettingRange* kRanges[] = {&kServerPort, &kWorkerThreads, &kWebPort, &kWebThreads};

bool SameName(std::string_view a, std::string_view b) {
    return UpperCased(a) == UpperCased(b);
}

// Each server's values live one level below the servers' key.
bool IsServerKey(std::string_view keyPath) {
    const std::string_view servers = kServersKey;
    // Example: with the servers key K, "K\host" matches, but "K\" and "K\host\x" do not. The size
    // test comes first, so the index stays in bounds.
    if (keyPath.size() <= servers.size() + 1 || keyPath[servers.size()] != '\\') return false;
    const std::string_view host = keyPath.substr(servers.size() + 1);
    return SameName(keyPath.substr(0, servers.size()), servers) &&
           host.find('\\') == std::string_view::npos;
}

}  // namespace

const SettingRange* FindSettingRange(std::string_view keyPath, std::string_view name) {
    for (const SettingRange* range : kRanges) {
        const bool keyMatches =
            range == &kServerPort ? IsServerKey(keyPath) : SameName(keyPath, range->key);
        if (keyMatches && SameName(name, range->name)) return range;
    }
    return nullptr;
}

std::string OutOfRangeText(const SettingRange& range, std::uint32_t value, std::string_view owner) {
    std::string subject = range.name;
    if (!owner.empty()) subject += " of server " + std::string(owner);
    // kWebThreads holding 300 gives "WEBTHREADS is 300, outside 1 to 256: 1 is used instead".
    return subject + " is " + std::to_string(value) + ", outside " + std::to_string(range.lowest) +
           " to " + std::to_string(range.highest) + ": " + std::to_string(range.fallback) +
           " is used instead";
}

std::string NumberFieldText(std::string_view field, const SettingRange& range) {
    return std::string(field) + " must be a number from " + std::to_string(range.lowest) + " to " +
           std::to_string(range.highest) + ".";
}

}  // namespace gw
