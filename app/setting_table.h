// Every stored setting of the application in one table: the key and value name it is kept
// under, its type, its default, whether loading writes the default back when the value is
// missing, the range it must keep where one applies, and the control that shows it. Loading,
// the mode toggles of the Setup menu, the dialogs and gwreg read it, so each of these facts is
// written once.
//
// A stored value outside its range is replaced by the default when loaded and said once; the
// dialogs refuse one; gwreg will not store one. Every other DWORD takes any value (several read
// -1 as "no limit").
//
// Constant data; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_ids.h"
#include "app/dialog_tables.h"
#include "app/registry_keys.h"
#include "control/control_options.h"
#include "engine/engine.h"

namespace gw {

// One name per row, in the order the rows are loaded.
enum class Setting {
    kSocks,
    kSocksId,
    kAuto,
    kDebug,
    kMaxSpammer,
    kMaxFileSize,
    kMinFileSize,
    kDbasePurge,
    kDetail,
    kAutoStart,
    kAutoStop,
    kDirectory,
    kRecycle,
    kMaxRecords,
    kSaveDescriptions,
    kDownloadPath,
    kThreads,
    kGroupsFile,
    kNzbDirectory,
    kPauseHopeless,
    kRetries,
    kFullVerify,
    kKeepSetFiles,
    kUnpackDirectory,
    kPasswordFile,
    kWebEnabled,
    kWebThreads,
    kWebPort,
    kWebAccessList,
    kWebAccessEnabled,
    kControlEnabled,
    kControlAddress,
    kControlPort,
    kControlMaxUpload,
    kControlCategories,
    kControlUser,
    kControlScanMinutes,
    kServerList,
    kServerPort,
    kServerUserid,
    kServerTls,
    kServerTlsPin,
    kServerLevel,
    kServerConnections,
    kServerEnabled,
    kServerPipeline,
};

enum class SettingType { kDword, kText, kMultiText };
enum class WriteBack { kNo, kYes };

inline constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;  // a stored -1

struct NumberRange {
    std::uint32_t lowest;
    std::uint32_t highest;
};

// The control that shows a setting: its dialog (kMenuDialog for a check mark of the main
// window's menu) and its id there.
struct SettingControl {
    const char* dialog = nullptr;
    int id = 0;
};
inline constexpr const char* kMenuDialog = "MAIN";

struct SettingRow {
    Setting id;
    // Below HKEY_LOCAL_MACHINE; a server's values live in a key of its own below this one.
    const char* key;
    bool perServer = false;
    const char* name;
    SettingType type = SettingType::kDword;
    std::uint32_t fallback = 0;          // the default of a DWORD
    const char* textFallback = nullptr;  // the default of a text; none when null
    WriteBack writeBack = WriteBack::kNo;
    std::optional<NumberRange> range{};
    // Read only while the web server is enabled.
    bool onlyWhenWebEnabled = false;
    SettingControl control{};

    constexpr bool Holds(std::uint32_t value) const {
        return !range || (range->lowest <= value && value <= range->highest);
    }
    bool IsModeToggle() const {
        return control.dialog != nullptr && std::string_view(control.dialog) == kMenuDialog;
    }
};

// More web server threads than this buy nothing but memory: a worker serves one connection at a
// time.
inline constexpr std::uint32_t kMaxWebThreads = 256;
inline constexpr std::uint32_t kHighestPort = 65535;
// Backup levels beyond this are not needed: each level is asked only when all before it failed.
inline constexpr std::uint32_t kHighestServerLevel = 9;
// Deeper than this buys no speed once the replies in flight fill the line, and leaves more
// requests to send again when a connection breaks.
inline constexpr std::uint32_t kHighestPipeline = gw::kMaxPipeline;
// A transfer cut this often in a row will not go through; the next server is asked instead.
inline constexpr std::uint32_t kMaxTransferRetries = 10;
// A control server that takes less than this in one request could not take a small NZB file.
inline constexpr std::uint32_t kLeastControlUpload = 64 * 1024;

inline constexpr SettingRow kSettingTable[] = {
    {.id = Setting::kSocks,
     .key = kModeKey,
     .name = "SOCKS",
     .type = SettingType::kText,
     .control = {"SOCKS", socks_ids::kServer}},
    {.id = Setting::kSocksId,
     .key = kModeKey,
     .name = "SOCKSID",
     .type = SettingType::kText,
     .control = {"SOCKS", socks_ids::kUser}},
    {.id = Setting::kAuto,
     .key = kModeKey,
     .name = "AUTO",
     .writeBack = WriteBack::kYes,
     .control = {kMenuDialog, command::kAutoMode}},
    {.id = Setting::kDebug, .key = kModeKey, .name = "Debug"},
    {.id = Setting::kMaxSpammer,
     .key = kModeKey,
     .name = "MAXSPAMMER",
     .writeBack = WriteBack::kYes,
     .control = {"SETTINGS", settings_ids::kMaxSpammer}},
    {.id = Setting::kMaxFileSize,
     .key = kModeKey,
     .name = "MAXFILESIZE",
     .fallback = kNoLimit,
     .writeBack = WriteBack::kYes,
     .control = {"SETTINGS", settings_ids::kMaxFileSize}},
    {.id = Setting::kMinFileSize,
     .key = kModeKey,
     .name = "MINFILESIZE",
     .writeBack = WriteBack::kYes,
     .control = {"SETTINGS", settings_ids::kMinFileSize}},
    {.id = Setting::kDbasePurge,
     .key = kModeKey,
     .name = "DBASEPURGE",
     .fallback = 14,
     .writeBack = WriteBack::kYes,
     .control = {"SETTINGS", settings_ids::kDatabaseAge}},
    {.id = Setting::kDetail,
     .key = kModeKey,
     .name = "DETAIL",
     .writeBack = WriteBack::kYes,
     .control = {kMenuDialog, command::kDetailMode}},
    {.id = Setting::kAutoStart,
     .key = kModeKey,
     .name = "AUTOSTART",
     .writeBack = WriteBack::kYes,
     .control = {kMenuDialog, command::kAutoStart}},
    {.id = Setting::kAutoStop,
     .key = kModeKey,
     .name = "AUTOSTOP",
     .writeBack = WriteBack::kYes,
     .control = {kMenuDialog, command::kAutoStop}},
    {.id = Setting::kDirectory,
     .key = kModeKey,
     .name = "DIRECTORY",
     .fallback = 1,
     .writeBack = WriteBack::kYes,
     .control = {kMenuDialog, command::kDirectoryMode}},
    {.id = Setting::kRecycle,
     .key = kModeKey,
     .name = "Recycle",
     .writeBack = WriteBack::kYes,
     .control = {kMenuDialog, command::kRecycleMode}},
    {.id = Setting::kMaxRecords,
     .key = kModeKey,
     .name = "MAXRECORDS",
     .fallback = 400,
     .writeBack = WriteBack::kYes,
     .control = {"SETTINGS", settings_ids::kBackTrack}},
    {.id = Setting::kSaveDescriptions,
     .key = kModeKey,
     .name = "SAVEDESCRIPTIONS",
     .fallback = 1,
     .writeBack = WriteBack::kYes,
     .control = {kMenuDialog, command::kDescriptionsMode}},
    {.id = Setting::kDownloadPath,
     .key = kModeKey,
     .name = "DOWNLOADPATH",
     .type = SettingType::kText,
     .textFallback = "./DOWNLOAD/",
     .writeBack = WriteBack::kYes,
     .control = {"SETTINGS", settings_ids::kDownloadPath}},
    {.id = Setting::kThreads,
     .key = kModeKey,
     .name = "THREADS",
     .fallback = 3,
     .writeBack = WriteBack::kYes,
     .range = NumberRange{0, kWorkerCount}},
    // Read under either spelling (names compare without regard to case), written as spelled.
    {.id = Setting::kGroupsFile,
     .key = kModeKey,
     .name = "Groupsfile",
     .type = SettingType::kText,
     .textFallback = "./Groups.dat",
     .writeBack = WriteBack::kYes},
    // The watched directory of NZB files; stored once changed in the Settings dialog.
    {.id = Setting::kNzbDirectory,
     .key = kModeKey,
     .name = "NZBDIR",
     .type = SettingType::kText,
     .textFallback = "./NZB/",
     .control = {"SETTINGS", settings_ids::kNzbDirectory}},
    // The NZB queue pauses a job that its PAR2 files cannot repair; stored once changed in the
    // Settings dialog.
    {.id = Setting::kPauseHopeless,
     .key = kModeKey,
     .name = "PAUSEHOPELESS",
     .fallback = 1,
     .range = NumberRange{0, 1},
     .control = {"SETTINGS", settings_ids::kPauseHopeless}},
    // Times an article is asked again after its transfer was cut; stored once changed in the
    // Settings dialog.
    {.id = Setting::kRetries,
     .key = kModeKey,
     .name = "RETRIES",
     .fallback = kDefaultTransferRetries,
     .range = NumberRange{0, kMaxTransferRetries},
     .control = {"SETTINGS", settings_ids::kRetries}},
    // After an NZB job, its set is verified with par2 even when its articles' checksums match;
    // stored once changed in the Settings dialog, as are the three rows below.
    {.id = Setting::kFullVerify,
     .key = kModeKey,
     .name = "FULLVERIFY",
     .range = NumberRange{0, 1},
     .control = {"SETTINGS", settings_ids::kFullVerify}},
    // A set's archives and PAR2 files stay once it was unpacked.
    {.id = Setting::kKeepSetFiles,
     .key = kModeKey,
     .name = "KEEPSETFILES",
     .range = NumberRange{0, 1},
     .control = {"SETTINGS", settings_ids::kKeepSetFiles}},
    // Where archives are unpacked; empty: each job's own directory.
    {.id = Setting::kUnpackDirectory,
     .key = kModeKey,
     .name = "UNPACKDIR",
     .type = SettingType::kText,
     .textFallback = "",
     .control = {"SETTINGS", settings_ids::kUnpackDirectory}},
    // A file of archive passwords, one a line; empty: none.
    {.id = Setting::kPasswordFile,
     .key = kModeKey,
     .name = "PASSWORDFILE",
     .type = SettingType::kText,
     .textFallback = "",
     .control = {"SETTINGS", settings_ids::kPasswordFile}},
    {.id = Setting::kWebEnabled,
     .key = kPeekhallKey,
     .name = "WEBENABLED",
     .writeBack = WriteBack::kYes,
     .control = {"PEEKHALL", web_ids::kEnabled}},
    {.id = Setting::kWebThreads,
     .key = kPeekhallKey,
     .name = "WEBTHREADS",
     .fallback = 1,
     .writeBack = WriteBack::kYes,
     .range = NumberRange{1, kMaxWebThreads},
     .control = {"PEEKHALL", web_ids::kThreads}},
    {.id = Setting::kWebPort,
     .key = kPeekhallKey,
     .name = "WEBPORT",
     .fallback = 80,
     .writeBack = WriteBack::kYes,
     .range = NumberRange{1, kHighestPort},
     .control = {"PEEKHALL", web_ids::kPort}},
    // Written back as an empty multi-string of length 0.
    {.id = Setting::kWebAccessList,
     .key = kPeekhallKey,
     .name = "WEBACCESSLIST",
     .type = SettingType::kMultiText,
     .textFallback = "",
     .writeBack = WriteBack::kYes,
     .onlyWhenWebEnabled = true,
     .control = {"PEEKHALL", web_ids::kAccessList}},
    {.id = Setting::kWebAccessEnabled,
     .key = kPeekhallKey,
     .name = "WEBACCESSENABLED",
     .fallback = 1,
     .writeBack = WriteBack::kYes,
     .onlyWhenWebEnabled = true,
     .control = {"PEEKHALL", web_ids::kAccessEnabled}},
    // The control server's values are never written back: missing, they keep their defaults.
    // Enabled: 0 leaves the control server off in the window; --serve runs it unless it is 0.
    {.id = Setting::kControlEnabled,
     .key = kControlKey,
     .name = "Enabled",
     .range = NumberRange{0, 1}},
    {.id = Setting::kControlAddress,
     .key = kControlKey,
     .name = "Address",
     .type = SettingType::kText,
     .textFallback = "127.0.0.1"},
    {.id = Setting::kControlPort,
     .key = kControlKey,
     .name = "Port",
     .fallback = control::kDefaultControlPort,
     .range = NumberRange{1, kHighestPort}},
    // Bytes of one request to the control server, an uploaded NZB file with it.
    {.id = Setting::kControlMaxUpload,
     .key = kControlKey,
     .name = "MaxUpload",
     .fallback = static_cast<std::uint32_t>(control::kDefaultMaxUpload),
     .range = NumberRange{kLeastControlUpload, kNoLimit}},
    // Sub-directories of the download path that jobs may be queued under, comma-separated.
    {.id = Setting::kControlCategories,
     .key = kControlKey,
     .name = "Categories",
     .type = SettingType::kText,
     .textFallback = "movies,tv,music,books"},
    // The page's login; its password's hash is in the credential store.
    {.id = Setting::kControlUser,
     .key = kControlKey,
     .name = "User",
     .type = SettingType::kText,
     .textFallback = ""},
    // --serve: minutes between scans of the subscribed groups when Recycle is off; 0: only at
    // start.
    {.id = Setting::kControlScanMinutes, .key = kControlKey, .name = "ScanMinutes", .fallback = 15},
    {.id = Setting::kServerList,
     .key = kServersKey,
     .name = "Servers",
     .type = SettingType::kMultiText,
     .control = {"SERVERS", servers_ids::kList}},
    {.id = Setting::kServerPort,
     .key = kServersKey,
     .perServer = true,
     .name = "Port",
     .fallback = kDefaultNntpPort,
     .writeBack = WriteBack::kYes,
     .range = NumberRange{1, kHighestPort},
     .control = {"SERVERSETTINGS", server_settings_ids::kPort}},
    {.id = Setting::kServerUserid,
     .key = kServersKey,
     .perServer = true,
     .name = "Userid",
     .type = SettingType::kText,
     .control = {"SERVERSETTINGS", server_settings_ids::kUser}},
    {.id = Setting::kServerTls,
     .key = kServersKey,
     .perServer = true,
     .name = "TLS",
     .control = {"SERVERSETTINGS", server_settings_ids::kTls}},
    {.id = Setting::kServerTlsPin,
     .key = kServersKey,
     .perServer = true,
     .name = "TlsPin",
     .type = SettingType::kText,
     .control = {"SERVERSETTINGS", server_settings_ids::kTlsPin}},
    {.id = Setting::kServerLevel,
     .key = kServersKey,
     .perServer = true,
     .name = "Level",
     .range = NumberRange{0, kHighestServerLevel},
     .control = {"SERVERSETTINGS", server_settings_ids::kLevel}},
    {.id = Setting::kServerConnections,
     .key = kServersKey,
     .perServer = true,
     .name = "Connections",
     .fallback = kWorkerCount,
     .range = NumberRange{1, kWorkerCount},
     .control = {"SERVERSETTINGS", server_settings_ids::kConnections}},
    {.id = Setting::kServerEnabled,
     .key = kServersKey,
     .perServer = true,
     .name = "Enabled",
     .fallback = 1,
     .range = NumberRange{0, 1},
     .control = {"SERVERSETTINGS", server_settings_ids::kEnabled}},
    {.id = Setting::kServerPipeline,
     .key = kServersKey,
     .perServer = true,
     .name = "Pipeline",
     .fallback = kDefaultPipeline,
     .range = NumberRange{1, kHighestPipeline},
     .control = {"SERVERSETTINGS", server_settings_ids::kPipeline}},
};

constexpr const SettingRow& Row(Setting id) {
    return kSettingTable[static_cast<std::size_t>(id)];
}

consteval bool RowsInOrderOfTheirIds() {
    for (std::size_t at = 0; at < std::size(kSettingTable); ++at) {
        if (static_cast<std::size_t>(kSettingTable[at].id) != at) return false;
    }
    return true;
}
static_assert(RowsInOrderOfTheirIds(), "Row(id) finds a row by its place");

// The ranged rows that callers name.
inline constexpr const SettingRow& kServerPort = Row(Setting::kServerPort);
inline constexpr const SettingRow& kWorkerThreads = Row(Setting::kThreads);
inline constexpr const SettingRow& kWebPort = Row(Setting::kWebPort);
inline constexpr const SettingRow& kWebThreads = Row(Setting::kWebThreads);

// The mode toggle of this menu command, or null.
const SettingRow* FindModeToggle(int command);

// The ranged row of the value `name` under `keyPath` (HKEY_LOCAL_MACHINE; names compared without
// regard to case), or null when the value takes any number.
const SettingRow* FindSettingRange(std::string_view keyPath, std::string_view name);

// The status-log line for a stored value outside its range. `owner` names the server for a
// value under a server's key, and is empty otherwise.
std::string OutOfRangeText(const SettingRow& row, std::uint32_t value, std::string_view owner = {});

// What a dialog says of a number field outside its range: "The port must be a number from 1 to
// 65535."
std::string NumberFieldText(std::string_view field, const SettingRow& row);

}  // namespace gw
