/*
 * Describes each dialog as a constant table of controls with id, kind, text, position, size and
 * styles, in dialog units, and lists the dialogs by template name for FindDialog. The gui layer
 * builds widgets from a DialogSpec, and the dialog logic reaches them through the ids in
 * dialog_tables.h. Statics with kNoId are labels and help text that no code addresses. Across the
 * tables, the last button ends 7 units inside the dialog's right and bottom edges, and in the
 * purge dialog the margin is 10 and 8.
 */
#include "app/dialog_tables.h"

#include <span>

namespace gw {
namespace {

using enum ControlKind;
using namespace style;

// Buttons form a column at x 155 that is 58 wide, ending at 213 in a dialog 220 wide. A gap of 10
// units, from 66 to 76, sets Up and Down apart from Add, Edit and Delete.
constexpr ControlSpec kServersControls[] = {
    {kNoId, kStatic, "News Servers:", 7, 6, 80, 8, kNone},
    {servers_ids::kList, kListBox, "", 7, 16, 140, 92, kNone},
    {servers_ids::kAdd, kButton, "&Add", 155, 16, 58, 14, kNone},
    {servers_ids::kEdit, kButton, "&Edit", 155, 34, 58, 14, kNone},
    {servers_ids::kDelete, kButton, "Dele&te", 155, 52, 58, 14, kNone},
    {servers_ids::kUp, kButton, "&Up", 155, 76, 58, 14, kNone},
    {servers_ids::kDown, kButton, "&Down", 155, 94, 58, 14, kNone},
    {kNoId, kStatic,
     "This is where you add the address of the news server. This address had to come from your "
     "ISP. If you have an entry here by default, we found this in the IE configuration",
     7, 114, 140, 40, kMultiLine},
    {kOkId, kButton, "&Ok", 155, 140, 58, 14, kNone},
};

// Labels sit in a column at x 7 and fields start at x 72. Each label is 2 units lower than its
// 12-high edit, so label 9..17 and edit 7..19 share their middle at 13. OK and Cancel end at 222
// and 237 in a 229-by-244 dialog.
constexpr ControlSpec kServerSettingsControls[] = {
    {kNoId, kStatic, "Server Address:", 7, 9, 62, 8, kNone},
    {server_settings_ids::kHost, kEdit, "", 72, 7, 150, 12, kNone},
    {kNoId, kStatic, "Port:", 7, 27, 62, 8, kNone},
    {server_settings_ids::kPort, kEdit, "", 72, 25, 40, 12, kNone},
    {kNoId, kStatic, "- 119 is the Normal port", 118, 27, 104, 8, kNone},
    {server_settings_ids::kTls, kCheckBox, "TLS (port 563)", 72, 42, 100, 10, kNone},
    {kNoId, kStatic, "Certificate SHA-256:", 7, 59, 64, 8, kNone},
    {server_settings_ids::kTlsPin, kEdit, "", 72, 57, 150, 12, kNone},
    {kNoId, kStatic, "Only for a self-signed certificate (hex)", 72, 71, 150, 8, kNone},
    {server_settings_ids::kEnabled, kCheckBox, "Use this server", 72, 85, 100, 10, kNone},
    {kNoId, kStatic, "Level:", 7, 102, 62, 8, kNone},
    {server_settings_ids::kLevel, kEdit, "", 72, 100, 24, 12, kNone},
    {kNoId, kStatic, "- 0 is a main server, 1 to 9 a backup", 102, 102, 120, 8, kNone},
    {kNoId, kStatic, "Connections:", 7, 119, 62, 8, kNone},
    {server_settings_ids::kConnections, kEdit, "", 72, 117, 24, 12, kNone},
    {kNoId, kStatic, "- at once, 1 to 6", 102, 119, 120, 8, kNone},
    {kNoId, kStatic, "Pipeline:", 7, 136, 62, 8, kNone},
    {server_settings_ids::kPipeline, kEdit, "", 72, 134, 24, 12, kNone},
    {kNoId, kStatic, "Requests in flight per connection; 1 turns pipelining off", 102, 132, 100, 16,
     kMultiLine},
    {kNoId, kGroupBox, "Authentication:", 7, 153, 215, 62, kNone},
    {kNoId, kStatic, "Fill in this block if your server requires authentication", 14, 165, 200, 8,
     kNone},
    {kNoId, kStatic, "UserId:", 14, 180, 54, 8, kNone},
    {server_settings_ids::kUser, kEdit, "", 72, 178, 140, 12, kNone},
    {kNoId, kStatic, "Password:", 14, 197, 54, 8, kNone},
    {server_settings_ids::kPassword, kEdit, "", 72, 195, 140, 12, kPassword},
    {kOkId, kButton, "OK", 114, 223, 50, 14, kNone},
    {kCancelId, kButton, "Cancel", 172, 223, 50, 14, kNone},
};

// The filter edit starts with "*". The available list is sorted and allows several groups to be
// selected, so one Add can move many at once.
constexpr ControlSpec kGroupsControls[] = {
    {kNoId, kStatic, "Display Groups Which Contain:", 7, 6, 130, 8, kNone},
    {groups_ids::kFilter, kEdit, "*", 7, 16, 140, 12, kNone},
    {kNoId, kStatic, "Groups", 7, 33, 60, 8, kNone},
    {groups_ids::kAvailable, kListBox, "", 7, 43, 140, 146, kSorted | kExtendedSelection},
    {groups_ids::kAdd, kButton, "Add ->", 155, 60, 50, 14, kNone},
    {groups_ids::kDelete, kButton, "<- Del", 155, 80, 50, 14, kNone},
    {groups_ids::kUp, kButton, "UP ", 155, 110, 50, 14, kNone},
    {groups_ids::kDown, kButton, "DOWN", 155, 128, 50, 14, kNone},
    {kNoId, kStatic, "Subscribed Groups", 213, 33, 110, 8, kNone},
    {groups_ids::kSubscribed, kListBox, "", 213, 43, 130, 100, kNone},
    {kNoId, kStatic, "Manually Add Group:", 213, 150, 110, 8, kNone},
    {groups_ids::kManualName, kEdit, "", 213, 160, 130, 12, kNone},
    {groups_ids::kSubmit, kButton, "Submit", 293, 176, 50, 14, kNone},
    {kNoId, kStatic, "Newsgroup Count", 7, 196, 70, 8, kNone},
    {groups_ids::kCount, kButton, "0", 80, 194, 67, 13, kNone},
    {groups_ids::kUpdate, kButton, "Update Groups", 155, 194, 70, 14, kNone},
    {groups_ids::kDone, kButton, "Done", 293, 194, 50, 14, kNone},
};

// The socks password is masked. The 18-high note wraps onto a second line inside the 185-unit
// width, ending at 192 like the Cancel button beside it.
constexpr ControlSpec kSocksControls[] = {
    {kNoId, kStatic, "Socks Userid:", 7, 9, 60, 8, kNone},
    {socks_ids::kUser, kEdit, "", 70, 7, 122, 12, kNone},
    {kNoId, kStatic, "Socks Password", 7, 27, 60, 8, kNone},
    {socks_ids::kPassword, kEdit, "", 70, 25, 122, 12, kPassword},
    {kNoId, kStatic, "Socks Server:", 7, 45, 60, 8, kNone},
    {socks_ids::kServer, kEdit, "", 70, 43, 122, 12, kNone},
    {kNoId, kStatic,
     "A dotted IPv4 address or a host name. Changes take effect the next time Gleanwire starts.", 7,
     61, 185, 18, kMultiLine},
    {kOkId, kButton, "OK", 86, 86, 50, 14, kNone},
    {kCancelId, kButton, "Cancel", 142, 86, 50, 14, kNone},
};

// The tallest table: rows step down by about 22 units, from y 7 to 215. The three check boxes
// follow at 14-unit steps, and OK and Cancel sit at y 284 in a dialog 305 high.
constexpr ControlSpec kSettingsControls[] = {
    {kNoId, kStatic, "Download Path:", 7, 9, 62, 8, kNone},
    {settings_ids::kDownloadPath, kEdit, "", 72, 7, 238, 12, kNone},
    {kNoId, kStatic, "NZB Directory:", 7, 31, 62, 8, kNone},
    {settings_ids::kNzbDirectory, kEdit, "", 72, 29, 238, 12, kNone},
    {kNoId, kStatic, "Unpack Directory:", 7, 53, 62, 8, kNone},
    {settings_ids::kUnpackDirectory, kEdit, "", 72, 51, 238, 12, kNone},
    {kNoId, kStatic, "Empty: each job's own directory", 72, 65, 238, 8, kNone},
    {kNoId, kStatic, "Password File:", 7, 81, 62, 8, kNone},
    {settings_ids::kPasswordFile, kEdit, "", 72, 79, 238, 12, kNone},
    {kNoId, kStatic, "One archive password per line; empty: none", 72, 93, 238, 8, kNone},
    {kNoId, kStatic, "Max Spammer:", 7, 109, 62, 8, kNone},
    {settings_ids::kMaxSpammer, kEdit, "", 72, 107, 60, 12, kNone},
    {kNoId, kStatic, "Ignore Article  if posted to more than X groups ", 138, 105, 172, 8, kNone},
    {kNoId, kStatic, "0 means accept all posts", 138, 113, 172, 8, kNone},
    {kNoId, kStatic, "Back Track:", 7, 131, 62, 8, kNone},
    {settings_ids::kBackTrack, kEdit, "", 72, 129, 60, 12, kNone},
    {kNoId, kStatic, "Default is 400 -  Maximum number of posts to examine per group", 138, 127,
     172, 16, kMultiLine},
    {kNoId, kStatic, "Min File Size:", 7, 153, 62, 8, kNone},
    {settings_ids::kMinFileSize, kEdit, "", 72, 151, 60, 12, kNone},
    {kNoId, kStatic, "Bytes Default is 0 - Means all sizes", 138, 153, 172, 8, kNone},
    {kNoId, kStatic, "Max File Size:", 7, 173, 62, 8, kNone},
    {settings_ids::kMaxFileSize, kEdit, "", 72, 171, 60, 12, kNone},
    {kNoId, kStatic, "Bytes Default is -1 - Means no limit", 138, 173, 172, 8, kNone},
    {kNoId, kStatic, "Database Age:", 7, 195, 62, 8, kNone},
    {settings_ids::kDatabaseAge, kEdit, "", 72, 193, 60, 12, kNone},
    {kNoId, kStatic, "Number of days worth of duplicate detection ", 138, 191, 172, 8, kNone},
    {kNoId, kStatic, "information to cache. ", 138, 199, 172, 8, kNone},
    {kNoId, kStatic, "Retries:", 7, 217, 62, 8, kNone},
    {settings_ids::kRetries, kEdit, "", 72, 215, 60, 12, kNone},
    {kNoId, kStatic, "Retries on a cut transfer", 138, 213, 172, 8, kNone},
    {kNoId, kStatic, "Default is 3 - from 0 to 10", 138, 221, 172, 8, kNone},
    {settings_ids::kPauseHopeless, kCheckBox, "Pause NZB jobs that cannot be repaired", 72, 237,
     238, 10, kNone},
    {settings_ids::kFullVerify, kCheckBox,
     "Verify every set with par2, even when its articles' checksums match", 72, 251, 238, 10,
     kNone},
    {settings_ids::kKeepSetFiles, kCheckBox, "Keep archives and PAR2 files after unpacking", 72,
     265, 238, 10, kNone},
    {kOkId, kButton, "OK", 202, 284, 50, 14, kNone},
    {kCancelId, kButton, "Cancel", 260, 284, 50, 14, kNone},
};

// The access list edit is multi-line, 70 units high, so several addresses can be typed one per
// line. The kAddress static starts empty, for text the dialog's logic fills in.
constexpr ControlSpec kWebControls[] = {
    {web_ids::kEnabled, kCheckBox, "Enable Web Server", 7, 7, 100, 10, kNone},
    {web_ids::kAccessEnabled, kCheckBox, "Enable Access List", 120, 7, 100, 10, kNone},
    {web_ids::kPort, kEdit, "", 7, 23, 50, 12, kNone},
    {kNoId, kStatic, "Web Server Port - Default is 80", 63, 25, 175, 8, kNone},
    {web_ids::kThreads, kEdit, "", 7, 40, 50, 12, kNone},
    {kNoId, kStatic, "Web Threads - more means more connections processed at a time", 63, 38, 175,
     16, kMultiLine},
    {kNoId, kStatic, "Access List - enter IP addresses to accept", 7, 59, 200, 8, kNone},
    {kNoId, kStatic, "Netmasks are added as .255 entries", 7, 68, 200, 8, kNone},
    {web_ids::kAccessList, kEdit, "", 7, 79, 150, 70, kMultiLine},
    {web_ids::kAddress, kStatic, "", 7, 154, 231, 8, kNone},
    {kOkId, kButton, "OK", 132, 168, 50, 14, kNone},
    {kCancelId, kButton, "Cancel", 188, 168, 50, 14, kNone},
};

// The API key edit is read-only yet kSelectable, so it can take the focus and its key can be
// copied but not edited. The kPage static starts empty.
constexpr ControlSpec kControlServerControls[] = {
    {control_ids::kEnabled, kCheckBox, "Enable Control Server", 7, 7, 150, 10, kNone},
    {control_ids::kAddress, kEdit, "", 7, 23, 60, 12, kNone},
    {kNoId, kStatic, "Listen Address - 127.0.0.1 lets only this machine in", 73, 25, 165, 8, kNone},
    {control_ids::kPort, kEdit, "", 7, 40, 60, 12, kNone},
    {kNoId, kStatic, "Control Server Port - Default is 6790", 73, 42, 165, 8, kNone},
    {kNoId, kStatic, "API Key - library managers and scripts send it with every call", 7, 60, 231,
     8, kNone},
    {control_ids::kApiKey, kEdit, "", 7, 70, 231, 12, kReadOnly | kSelectable},
    {kNoId, kStatic, "Page:", 7, 90, 30, 8, kNone},
    {control_ids::kPage, kStatic, "", 40, 90, 198, 8, kNone},
    {kOkId, kButton, "OK", 132, 106, 50, 14, kNone},
    {kCancelId, kButton, "Cancel", 188, 106, 50, 14, kNone},
};

// Only a label and a progress bar; the table has no buttons, so the dialog offers no OK or Cancel
// control.
constexpr ControlSpec kPurgeControls[] = {
    {kNoId, kStatic, "Purging Database Files...", 10, 8, 140, 8, kNone},
    {purge_ids::kProgress, kProgress, "", 10, 20, 140, 10, kNone},
};

// Each name is the template name FindDialog matches; the width and height are the dialog's client
// size in dialog units.
constexpr DialogSpec kDialogs[] = {
    {"SERVERS", "News Servers", 220, 162, kServersControls},
    {"SERVERSETTINGS", "Server Settings", 229, 244, kServerSettingsControls},
    {"GROUPS", "News Groups", 350, 215, kGroupsControls},
    {"SOCKS", "Socks Setup", 199, 107, kSocksControls},
    {"SETTINGS", "Settings", 317, 305, kSettingsControls},
    {"PEEKHALL", "Web Server Settings", 245, 189, kWebControls},
    {"CONTROL", "Control Server Settings", 245, 127, kControlServerControls},
    {"PURGE", "Database Purge", 160, 38, kPurgeControls},
};

}  // namespace

// Searches the table in order with an exact, case-sensitive comparison of the whole name. The
// pointer it returns points into constant data and stays valid for the whole program.
const DialogSpec* FindDialog(const std::string& name) {
    for (const DialogSpec& dialog : kDialogs) {
        if (name == dialog.name) return &dialog;
    }
    return nullptr;
}

}  // namespace gw
