// The control server's settings (PARAMETERS\CONTROL), read at start-up, and its categories:
// sub-directories of the download path that NZB jobs may be queued under.
//
// Plain functions; any thread, one at a time per registry connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/setting_table.h"

namespace gw {

class StatusBoard;

// Where --serve runs the control server unless "Enabled" is stored as 0; the window runs it only
// when "Enabled" is 1.
enum class ControlDefault { kOff, kOn };

struct ControlSettings {
    bool enabled = false;
    std::string address = Row(Setting::kControlAddress).textFallback;
    std::uint16_t port = static_cast<std::uint16_t>(Row(Setting::kControlPort).fallback);
    std::uint64_t maxUpload = Row(Setting::kControlMaxUpload).fallback;
    std::vector<std::string> categories;
    std::string user;
    std::uint32_t scanMinutes = Row(Setting::kControlScanMinutes).fallback;
    // The listing server's access list, read also while the listing server is off.
    bool accessEnabled = Row(Setting::kWebAccessEnabled).fallback != 0;
    std::vector<std::uint32_t> accessList;  // IPv4, network byte order
};

// A category's name is one bare directory name: not empty, no '/', not "." or "..", no control
// character.
bool IsCategoryName(std::string_view name);

// The names of a comma-separated list, blanks around them dropped; a name that is no bare
// directory name is left out and said in `refused`.
std::vector<std::string> ParseCategories(std::string_view list, std::vector<std::string>* refused);

// Reads PARAMETERS\CONTROL; while the control server is off, only "Enabled". A missing value is
// not written; one out of its range is replaced by its default, stored over it, and said in the
// status log, as is a category left out.
ControlSettings LoadControlSettings(ControlDefault whenUnset, StatusBoard& board);

// Stores the page's user name ("User"); false, with the reason in `error`, when refused.
bool StoreControlUser(const std::string& user, std::string* error);

}  // namespace gw
