#include "app/configuration.h"

#include <arpa/inet.h>

#include <cstring>

#include "download/download_layout.h"
#include "app/passwords.h"
#include "app/registry_access.h"
#include "app/registry_values.h"
#include "app/servers.h"
#include "app/status_board.h"
#include "app/view.h"
#include "engine/engine.h"

namespace gw {
namespace {

// Reads the DWORD rows of the key that AppSettings keeps, in table order: those read only while
// the web server is enabled, or the others. A stored value outside its range is reported.
void LoadDwords(RegConfig& key, std::string_view keyPath, bool whenWebEnabled,
                const Configuration& c) {
    for (const SettingRow& row : kSettingTable) {
        std::uint32_t AppSettings::*field = FieldOf(row.id);
        if (field == nullptr || row.perServer || keyPath != row.key) continue;
        if (row.onlyWhenWebEnabled != whenWebEnabled) continue;
        std::string outOfRange;
        c.settings.*field = ReadDwordInRange(key, row, &outOfRange);
        if (!outOfRange.empty()) c.board.AppendLine(kStatusLog, outOfRange);
    }
}

// The SOCKS password comes from the credential store, else from a "PASSWD" of an earlier
// version, which is moved into the store; it is needed once a firewall is set.
void LoadFirewall(RegConfig& mode, const Configuration& c) {
    AppSettings& s = c.settings;
    s.socks = ReadText(mode, Row(Setting::kSocks).name);
    s.socksId = ReadText(mode, Row(Setting::kSocksId).name);
    const RegistryPassword earlier{mode, "PASSWD", kTextValueCapacity, nullptr};
    s.socksPassword =
        LoadPassword(SocksPasswordKey(), s.socks.has_value(), earlier, c.credentials, c.notices);
    NNTP_ConnectInstall(s.socks ? s.socks->c_str() : nullptr,
                        s.socksId ? s.socksId->c_str() : nullptr,
                        s.socksPassword ? s.socksPassword->c_str() : nullptr);
}

void LoadModes(RegConfig& mode, const Configuration& c) {
    AppSettings& s = c.settings;
    LoadDwords(mode, kModeKey, false, c);
    DE_SetDebug(static_cast<int>(s.debug));
    DE_SetSpam(static_cast<int>(s.maxSpammer));
    DE_SetRecycle(static_cast<int>(s.recycle));
    DE_SetMaxFileSize(s.maxFileSize);
    DE_SetTransferRetries(static_cast<int>(s.retries));
    s.downloadPath = LocalPath(ReadTextOrDefault(mode, Row(Setting::kDownloadPath)));
    MakeOutputDirectories(s.downloadPath);
    s.nzbDirectory = LocalPath(ReadTextOrDefault(mode, Row(Setting::kNzbDirectory)));
    s.unpackDirectory = LocalPath(ReadTextOrDefault(mode, Row(Setting::kUnpackDirectory)));
    s.passwordFile = LocalPath(ReadTextOrDefault(mode, Row(Setting::kPasswordFile)));
    DE_SetMaxThreads(static_cast<int>(s.threads));
    c.view.ShowThreadCount(s.threads);
}

// An access list that cannot be written back leaves the web server off, as a key that cannot
// be opened does; the status log says which.
AppResult<void> LoadWebServer(RegConfig& web, const Configuration& c) {
    AppSettings& s = c.settings;
    LoadDwords(web, kPeekhallKey, false, c);
    if (s.webEnabled == 0) return {};
    const char* accessList = Row(Setting::kWebAccessList).name;
    if (auto texts = ReadMultiString(web, accessList)) {
        s.webAccessList = ParseAccessList(*texts);
    } else if (AppResult<void> stored = WriteMultiString(web, accessList, ""); !stored) {
        return stored;
    }
    LoadDwords(web, kPeekhallKey, true, c);
    c.webServer.Start(s, c.board);
    return {};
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

int LoadConfiguration(const Configuration& c) {
    c.board.AppendLine(kStatusLog, " Installing Servers...");
    if (LoadServers(kIniPath, c.credentials, c.notices, c.board, c.view) <= 0) return -1;
    c.board.AppendLine(kStatusLog, " Installing Firewall and Userid (if any)...");
    if (AppResult<RegConfig> mode = OpenKey(kModeKey)) {
        LoadFirewall(*mode, c);
        LoadModes(*mode, c);
    } else {
        // The settings keep their defaults for this run.
        c.board.AppendLine(kStatusLog, mode.error().text);
    }
    c.board.AppendLine(kStatusLog, " Installing Groups...");
    if (c.groups.Load(c.view, c.groupsNeeded) <= 0 && c.groupsNeeded) return -1;
    AppResult<RegConfig> web = OpenKey(kPeekhallKey);
    c.board.SayIfFailed(web ? LoadWebServer(*web, c) : Failure(web.error()));
    return 1;
}

}  // namespace gw
