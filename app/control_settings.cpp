/*
 * Reads the control server's settings from the registry and turns its category list into bare
 * directory names. LoadControlSettings reads "Enabled" first and stops there when the server is
 * off. Otherwise it reads the web server's access list from the listing server's key, then the
 * control key's address, port, upload limit, categories, user and scan interval. Values that fail
 * their range check and refused category names are written to the status log. StoreControlUser is
 * the write side, used when the page's login is set.
 */
#include "app/control_settings.h"

#include "app/configuration.h"
#include "app/registry_access.h"
#include "app/registry_values.h"
#include "app/status_board.h"
#include "app/view.h"

namespace gw {
namespace {

// Strips spaces and tabs at both ends, so "  tv\t" gives "tv"; text that is only blanks gives an
// empty view.
std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// ReadDwordInRange fills outOfRange only when it replaced the stored value, so the log gets one
// line per such setting and none otherwise.
std::uint32_t ReadRanged(RegConfig& key, Setting setting, StatusBoard& board) {
    std::string outOfRange;
    const std::uint32_t value = ReadDwordInRange(key, Row(setting), &outOfRange);
    if (!outOfRange.empty()) board.AppendLine(kStatusLog, outOfRange);
    return value;
}

void LoadAccessList(ControlSettings& settings) {
    // The access list belongs to the listing server's key. With WriteBack::kNo a missing "Enabled"
    // is not written, and a missing list leaves accessList empty.
    AppResult<RegConfig> web = OpenKey(kPeekhallKey, 0);
    if (!web) return;
    const SettingRow& enabled = Row(Setting::kWebAccessEnabled);
    settings.accessEnabled = ReadDword(*web, enabled.name, enabled.fallback, WriteBack::kNo) != 0;
    if (auto texts = ReadMultiString(*web, Row(Setting::kWebAccessList).name)) {
        settings.accessList = ParseAccessList(*texts);
    }
}

}  // namespace

bool IsCategoryName(std::string_view name) {
    // "." and ".." would name the download path itself or its parent rather than a sub-directory.
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 32 || byte == 127) return false;
    }
    return true;
}

std::vector<std::string> ParseCategories(std::string_view list, std::vector<std::string>* refused) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view name = Trimmed(list.substr(0, comma));
        if (IsCategoryName(name)) {
            names.emplace_back(name);
        } else if (!name.empty() && refused != nullptr) {
            refused->emplace_back(name);
        }
        // After the last comma the rest becomes empty and the loop ends, so " tv, ../x ,, movies"
        // gives tv and movies, with "../x" refused.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return names;
}

ControlSettings LoadControlSettings(ControlDefault whenUnset, StatusBoard& board) {
    ControlSettings settings;
    const bool byDefault = whenUnset == ControlDefault::kOn;
    AppResult<RegConfig> control = OpenKey(kControlKey, 0);
    const SettingRow& enabled = Row(Setting::kControlEnabled);
    // When the key cannot be opened, whenUnset alone decides: --serve's kOn turns the server on
    // and the window's kOff leaves it off.
    settings.enabled =
        control ? ReadDword(*control, enabled.name, byDefault ? 1 : 0, WriteBack::kNo) != 0
                : byDefault;
    // Off, nothing more is read: a window without it reads and says nothing of its values.
    if (!settings.enabled) return settings;
    // The access list is read before the key check, so it is loaded even when the control key
    // cannot be opened.
    LoadAccessList(settings);
    if (!control) {
        // With no key, only the fallback category text is parsed, with nothing reported; every
        // other field keeps its default from the struct.
        settings.categories =
            ParseCategories(Row(Setting::kControlCategories).textFallback, nullptr);
        return settings;
    }
    RegConfig& key = *control;
    std::vector<std::string> refused;
    settings.address = ReadTextOrDefault(key, Row(Setting::kControlAddress));
    // ReadRanged has already replaced an out-of-range stored port with its default before it is
    // narrowed to 16 bits.
    settings.port = static_cast<std::uint16_t>(ReadRanged(key, Setting::kControlPort, board));
    settings.maxUpload = ReadRanged(key, Setting::kControlMaxUpload, board);
    settings.categories =
        ParseCategories(ReadTextOrDefault(key, Row(Setting::kControlCategories)), &refused);
    settings.user = ReadTextOrDefault(key, Row(Setting::kControlUser));
    // Unlike the port and the upload limit, the scan interval goes through no range check here.
    settings.scanMinutes = ReadDword(key, Row(Setting::kControlScanMinutes));
    // Refused names are logged only after every value has been read, one line per name.
    for (const std::string& name : refused) {
        board.AppendLine(kStatusLog,
                         "Category \"" + name + "\" left out: a category is one directory name");
    }
    return settings;
}

bool StoreControlUser(const std::string& user, std::string* error) {
    AppResult<RegConfig> control = OpenKey(kControlKey);
    if (!control) {
        *error = control.error().text;
        return false;
    }
    const AppResult<void> stored = WriteText(*control, Row(Setting::kControlUser).name, user);
    // The error text comes from whichever step failed: opening the key or writing "User".
    if (!stored) *error = stored.error().text;
    return static_cast<bool>(stored);
}

}  // namespace gw
