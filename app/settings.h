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

#include "app/setting_table.h"

namespace gw {

inline constexpr const char* kDefaultDownloadPath = Row(Setting::kDownloadPath).textFallback;
inline constexpr const char* kDefaultNzbDirectory = Row(Setting::kNzbDirectory).textFallback;
inline constexpr const char* kIniPath = "./GLEANWIRE.INI";

// Credential store keys.
inline constexpr const char* kSocksCredential = "socks";
std::string ServerCredential(const std::string& host);

struct AppSettings {
    std::optional<std::string> socks;
    std::optional<std::string> socksId;
    std::optional<std::string> socksPassword;
    std::uint32_t autoMode = Row(Setting::kAuto).fallback;
    std::uint32_t debug = Row(Setting::kDebug).fallback;
    std::uint32_t maxSpammer = Row(Setting::kMaxSpammer).fallback;
    std::uint32_t maxFileSize = Row(Setting::kMaxFileSize).fallback;
    std::uint32_t minFileSize = Row(Setting::kMinFileSize).fallback;
    std::uint32_t dbasePurge = Row(Setting::kDbasePurge).fallback;
    std::uint32_t detail = Row(Setting::kDetail).fallback;
    std::uint32_t autoStart = Row(Setting::kAutoStart).fallback;
    std::uint32_t autoStop = Row(Setting::kAutoStop).fallback;
    std::uint32_t directory = Row(Setting::kDirectory).fallback;
    std::uint32_t recycle = Row(Setting::kRecycle).fallback;
    std::uint32_t maxRecords = Row(Setting::kMaxRecords).fallback;
    std::uint32_t saveDescriptions = Row(Setting::kSaveDescriptions).fallback;
    std::string downloadPath = kDefaultDownloadPath;
    std::uint32_t threads = Row(Setting::kThreads).fallback;
    std::string nzbDirectory = kDefaultNzbDirectory;  // watched for NZB files
    std::uint32_t pauseHopeless = Row(Setting::kPauseHopeless).fallback;
    std::uint32_t retries = Row(Setting::kRetries).fallback;
    std::uint32_t fullVerify = Row(Setting::kFullVerify).fallback;
    std::uint32_t keepSetFiles = Row(Setting::kKeepSetFiles).fallback;
    // Empty: each job's own directory.
    std::string unpackDirectory = Row(Setting::kUnpackDirectory).textFallback;
    std::string passwordFile = Row(Setting::kPasswordFile).textFallback;  // empty: none
    std::uint32_t webEnabled = Row(Setting::kWebEnabled).fallback;
    std::uint32_t webThreads = Row(Setting::kWebThreads).fallback;
    std::uint32_t webPort = Row(Setting::kWebPort).fallback;
    std::uint32_t webAccessEnabled = Row(Setting::kWebAccessEnabled).fallback;
    std::vector<std::uint32_t> webAccessList;  // IPv4, network byte order
};

// The field of AppSettings that holds a DWORD setting; null for one kept elsewhere (a server's).
std::uint32_t AppSettings::*FieldOf(Setting setting);

// What the event handlers read on the engine's threads.
struct DownloadRules {
    bool detail = Row(Setting::kDetail).fallback != 0;
    std::uint32_t maxRecords = Row(Setting::kMaxRecords).fallback;
    bool groupDirectories = Row(Setting::kDirectory).fallback != 0;
    std::string downloadPath = kDefaultDownloadPath;
    std::uint32_t minFileSize = Row(Setting::kMinFileSize).fallback;
    std::uint32_t maxFileSize = Row(Setting::kMaxFileSize).fallback;
    bool saveDescriptions = Row(Setting::kSaveDescriptions).fallback != 0;
    bool autoStop = Row(Setting::kAutoStop).fallback != 0;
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
