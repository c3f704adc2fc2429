#include "app/configuration.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>

#include "app/download_layout.h"
#include "app/passwords.h"
#include "app/registry_values.h"
#include "app/servers.h"
#include "app/status_board.h"
#include "app/view.h"
#include "engine/engine.h"

namespace gw {
namespace {

constexpr const char* kAccessListValue = "WEBACCESSLIST";
constexpr size_t kHostNameCapacity = 256;

struct DwordSetting {
    const char* name;
    std::uint32_t AppSettings::*field;
    WriteBack writeBack;
};

// In the order they are read.
constexpr DwordSetting kModeDwords[] = {
    {"AUTO", &AppSettings::autoMode, WriteBack::kYes},
    {"Debug", &AppSettings::debug, WriteBack::kNo},
    {"MAXSPAMMER", &AppSettings::maxSpammer, WriteBack::kYes},
    {"MAXFILESIZE", &AppSettings::maxFileSize, WriteBack::kYes},
    {"MINFILESIZE", &AppSettings::minFileSize, WriteBack::kYes},
    {"DBASEPURGE", &AppSettings::dbasePurge, WriteBack::kYes},
    {"DETAIL", &AppSettings::detail, WriteBack::kYes},
    {"AUTOSTART", &AppSettings::autoStart, WriteBack::kYes},
    {"AUTOSTOP", &AppSettings::autoStop, WriteBack::kYes},
    {"DIRECTORY", &AppSettings::directory, WriteBack::kYes},
    {"Recycle", &AppSettings::recycle, WriteBack::kYes},
    {"MAXRECORDS", &AppSettings::maxRecords, WriteBack::kYes},
    {"SAVEDESCRIPTIONS", &AppSettings::saveDescriptions, WriteBack::kYes},
};

struct RangedSetting {
    const SettingRange& range;
    std::uint32_t AppSettings::*field;
};

constexpr RangedSetting kWebRanged[] = {
    {kWebThreads, &AppSettings::webThreads},
    {kWebPort, &AppSettings::webPort},
};

// Reads a ranged setting into its field; a stored value outside the range is reported.
void LoadRanged(RegConfig& key, const RangedSetting& setting, const Configuration& c) {
    std::string outOfRange;
    c.settings.*setting.field = ReadDwordInRange(key, setting.range, &outOfRange);
    if (!outOfRange.empty()) c.board.AppendLine(kStatusLog, outOfRange);
}

// The SOCKS password comes from the credential store, else from a "PASSWD" of an earlier
// version, which is moved into the store; it is needed once a firewall is set.
void LoadFirewall(RegConfig& mode, const Configuration& c) {
    AppSettings& s = c.settings;
    s.socks = ReadText(mode, "SOCKS");
    s.socksId = ReadText(mode, "SOCKSID");
    const RegistryPassword earlier{mode, "PASSWD", kTextValueCapacity, nullptr};
    s.socksPassword =
        LoadPassword(SocksPasswordKey(), s.socks.has_value(), earlier, c.credentials, c.notices);
    NNTP_ConnectInstall(s.socks ? s.socks->c_str() : nullptr,
                        s.socksId ? s.socksId->c_str() : nullptr,
                        s.socksPassword ? s.socksPassword->c_str() : nullptr);
}

void LoadModes(RegConfig& mode, AppSettings& s) {
    for (const DwordSetting& setting : kModeDwords) {
        s.*setting.field = ReadDword(mode, setting.name, s.*setting.field, setting.writeBack);
    }
    DE_SetDebug(static_cast<int>(s.debug));
    DE_SetSpam(static_cast<int>(s.maxSpammer));
    DE_SetRecycle(static_cast<int>(s.recycle));
    DE_SetMaxFileSize(s.maxFileSize);
}

void LoadDownloadPath(RegConfig& mode, AppSettings& s) {
    if (auto path = ReadText(mode, "DOWNLOADPATH")) {
        s.downloadPath = LocalPath(*path);
    } else {
        s.downloadPath = kDefaultDownloadPath;
        WriteText(mode, "DOWNLOADPATH", s.downloadPath);
    }
    MakeOutputDirectories(s.downloadPath);
}

void LoadThreads(RegConfig& mode, const Configuration& c) {
    AppSettings& s = c.settings;
    LoadRanged(mode, {kWorkerThreads, &AppSettings::threads}, c);
    DE_SetMaxThreads(static_cast<int>(s.threads));
    c.view.ShowThreadCount(s.threads);
}

void LoadWebServer(const Configuration& c) {
    AppSettings& s = c.settings;
    RegConfig web(kPeekhallKey, HKEY_LOCAL_MACHINE, 1);
    s.webEnabled = ReadDword(web, "WEBENABLED", s.webEnabled, WriteBack::kYes);
    for (const RangedSetting& setting : kWebRanged) LoadRanged(web, setting, c);
    if (s.webEnabled == 0) return;
    if (auto texts = ReadMultiString(web, kAccessListValue)) {
        s.webAccessList = ParseAccessList(*texts);
    } else {
        web.MultiString(kAccessListValue, "", 0);
    }
    s.webAccessEnabled = ReadDword(web, "WEBACCESSENABLED", s.webAccessEnabled, WriteBack::kYes);
    StartWebServer(s, c.board);
}

}  // namespace

std::vector<std::uint32_t> ParseAccessList(const std::vector<std::string>& texts) {
    std::vector<std::uint32_t> addresses;
    for (const std::string& text : texts) {
        const in_addr_t address = ::inet_addr(text.c_str());
        if (address != INADDR_NONE) addresses.push_back(address);
    }
    return addresses;
}

// The web server serves the download directory; it admits 127.0.0.1 and, with the access
// list enabled, the listed addresses only, from its first connection on.
void StartWebServer(AppSettings& s, StatusBoard& board) {
    s.webServer = std::make_unique<cWebd>(s.downloadPath.c_str(), static_cast<uint16_t>(s.webPort),
                                          static_cast<int>(s.webThreads),
                                          static_cast<int>(s.webAccessEnabled), s.webAccessList);
    if (!s.webServer->IsListening()) {
        board.AppendLine(kStatusLog, std::string("Web server not started: ") +
                                         std::strerror(s.webServer->ListenError()));
        return;
    }
    board.AppendLine(kStatusLog, "Web Server running at " + WebAddress(*s.webServer));
}

std::string WebAddress(const cWebd& server) {
    char host[kHostNameCapacity] = {};
    if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
    return "http://" + std::string(host) + ":" + std::to_string(server.Port()) + "/";
}

int LoadConfiguration(const Configuration& c) {
    c.board.AppendLine(kStatusLog, " Installing Servers...");
    if (LoadServers(kIniPath, c.credentials, c.notices, c.board, c.view) <= 0) return -1;
    c.board.AppendLine(kStatusLog, " Installing Firewall and Userid (if any)...");
    try {
        RegConfig mode(kModeKey, HKEY_LOCAL_MACHINE, 1);
        LoadFirewall(mode, c);
        LoadModes(mode, c.settings);
        LoadDownloadPath(mode, c.settings);
        LoadThreads(mode, c);
    } catch (int) {
        // No MODE key: the settings keep their defaults.
    }
    c.board.AppendLine(kStatusLog, " Installing Groups...");
    if (c.groups.Load(c.view) <= 0) return -1;
    try {
        LoadWebServer(c);
    } catch (int) {
    }
    return 1;
}

}  // namespace gw
