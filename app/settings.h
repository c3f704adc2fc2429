// The application's settings record and the registry keys and value names it is kept under.
//
// AppSettings belongs to the GUI thread: loaded once at start-up, changed by menu commands and
// dialogs, each change written back at once. The few values that the engine's threads read in
// the event handlers are published to them as an immutable DownloadRules snapshot through a
// SettingsBoard, so a change during a run is never a data race.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/registry_keys.h"
#include "app/setting_ranges.h"
#include "web/webd.h"

namespace gw {

inline constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;  // a stored -1
inline constexpr const char* kDefaultDownloadPath = "./DOWNLOAD/";
inline constexpr const char* kIniPath = "./GLEANWIRE.INI";

// Credential store keys.
inline constexpr const char* kSocksCredential = "socks";
std::string ServerCredential(const std::string& host);

struct AppSettings {
    std::optional<std::string> socks;
    std::optional<std::string> socksId;
    std::optional<std::string> socksPassword;
    std::uint32_t autoMode = 0;
    std::uint32_t debug = 0;
    std::uint32_t maxSpammer = 0;
    std::uint32_t maxFileSize = kNoLimit;
    std::uint32_t minFileSize = 0;
    std::uint32_t dbasePurge = 14;
    std::uint32_t detail = 0;
    std::uint32_t autoStart = 0;
    std::uint32_t autoStop = 0;
    std::uint32_t directory = 1;
    std::uint32_t recycle = 0;
    std::uint32_t maxRecords = 400;
    std::uint32_t saveDescriptions = 1;
    std::string downloadPath = kDefaultDownloadPath;
    std::uint32_t threads = kWorkerThreads.fallback;
    std::uint32_t webEnabled = 0;
    std::uint32_t webThreads = kWebThreads.fallback;
    std::uint32_t webPort = kWebPort.fallback;
    std::uint32_t webAccessEnabled = 1;
    std::vector<std::uint32_t> webAccessList;  // IPv4, network byte order
    std::unique_ptr<cWebd> webServer;          // none while the web server is off
};

// A mode of the Setup menu: its command id, value name and field.
struct ModeToggle {
    int command;
    const char* valueName;
    std::uint32_t AppSettings::*field;
};
inline constexpr ModeToggle kModeToggles[] = {
    {112, "AUTO", &AppSettings::autoMode},
    {117, "DETAIL", &AppSettings::detail},
    {135, "DIRECTORY", &AppSettings::directory},
    {150, "AUTOSTART", &AppSettings::autoStart},
    {151, "AUTOSTOP", &AppSettings::autoStop},
    {40008, "Recycle", &AppSettings::recycle},
    {40009, "SAVEDESCRIPTIONS", &AppSettings::saveDescriptions},
};
const ModeToggle* FindModeToggle(int command);

// What the event handlers read on the engine's threads.
struct DownloadRules {
    bool detail = false;
    std::uint32_t maxRecords = 400;
    bool groupDirectories = true;
    std::string downloadPath = kDefaultDownloadPath;
    std::uint32_t minFileSize = 0;
    std::uint32_t maxFileSize = kNoLimit;
    bool saveDescriptions = true;
    bool autoStop = false;
};
DownloadRules RulesOf(const AppSettings& settings);

// Hands the current DownloadRules from the GUI thread to any thread.
class SettingsBoard {
  public:
    void Publish(const AppSettings& settings);
    std::shared_ptr<const DownloadRules> Rules() const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const DownloadRules> rules_ =
        std::make_shared<const DownloadRules>();  // guarded by mutex_
};

// A path setting as the file system takes it: a '\' written by an older version becomes '/'.
std::string LocalPath(std::string path);

}  // namespace gw
