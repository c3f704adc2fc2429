#include "app/servers.h"

#include <cstring>

#include "app/passwords.h"
#include "app/registry_access.h"
#include "app/registry_values.h"
#include "app/settings.h"
#include "app/status_board.h"
#include "app/view.h"
#include "decode/decoders.h"
#include "engine/engine.h"
#include "engine_api/process_engine.h"

namespace gw {
namespace {

constexpr const char* kListValue = Row(Setting::kServerList).name;
constexpr const char* kPortValue = Row(Setting::kServerPort).name;
constexpr const char* kUseridValue = Row(Setting::kServerUserid).name;
constexpr const char* kTlsValue = Row(Setting::kServerTls).name;
constexpr const char* kTlsPinValue = Row(Setting::kServerTlsPin).name;
constexpr const char* kLevelValue = Row(Setting::kServerLevel).name;
constexpr const char* kConnectionsValue = Row(Setting::kServerConnections).name;
constexpr const char* kEnabledValue = Row(Setting::kServerEnabled).name;
constexpr const char* kPipelineValue = Row(Setting::kServerPipeline).name;
// Where an earlier version kept the password, before the credential store.
constexpr const char* kPassValue = "Pass";
constexpr const char* kNoServerText = " Need at Least one Server in INI file ";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kServersDialog = "SERVERS";

constexpr const char* kNewsSettingsKey = "Software\\Microsoft\\Internet Mail and News\\News";
constexpr const char* kDefaultServerValue = "DefaultServer";
constexpr int kNewsSettingsText = 128;

void InstallStoredServer(RegConfig& serversKey, const std::string& host,
                         CredentialStore& credentials, CredentialNotices& notices,
                         StatusBoard& board) {
    AppResult<RegConfig> opened = OpenSubKey(host.c_str(), serversKey, 1);
    if (!opened) {
        // The server is still used, with the defaults.
        DE_AddServer(host.c_str(), "", "", kDefaultNntpPort);
        return;
    }
    RegConfig& subKey = *opened;
    {
        std::string outOfRange;
        const std::uint32_t port = ReadDwordInRange(subKey, kServerPort, &outOfRange, host);
        if (!outOfRange.empty()) board.AppendLine(kStatusLog, outOfRange);
        auto user = ReadText(subKey, kUseridValue, kMaxUseridLength + 1);
        const RegistryPassword earlier{subKey, kPassValue, kMaxStoredPasswordText + 1,
                                       DecodeStoredPassword};
        const std::string password =
            LoadPassword(ServerPasswordKey(host), user.has_value(), earlier, credentials, notices)
                .value_or("");
        if (!user) {
            DE_AddServer(host.c_str(), "", "", static_cast<int>(port));
        } else {
            DE_AddServer(host.c_str(), user->c_str(), password.c_str(), static_cast<int>(port));
        }
        ServerEntry* added = nullptr;
        DE_GetServer(ServerCount() - 1, &added);
        added->tls = ReadDword(subKey, Row(Setting::kServerTls)) != 0;
        added->tlsPin = ReadText(subKey, kTlsPinValue, kMaxTlsPinLength + 1).value_or("");
        const auto ranged = [&](Setting setting) {
            std::string outOfRange;
            const std::uint32_t value = ReadDwordInRange(subKey, Row(setting), &outOfRange, host);
            if (!outOfRange.empty()) board.AppendLine(kStatusLog, outOfRange);
            return value;
        };
        added->level = ranged(Setting::kServerLevel);
        added->connections = ranged(Setting::kServerConnections);
        added->enabled = ranged(Setting::kServerEnabled) != 0;
        added->pipeline = ranged(Setting::kServerPipeline);
    }
}

// True when a stored list was found (it may be empty).
bool InstallStoredList(CredentialStore& credentials, CredentialNotices& notices,
                       StatusBoard& board) {
    AppResult<RegConfig> serversKey = OpenKey(kServersKey);
    // Without the key, as without a list, the servers are imported.
    if (!serversKey) return false;
    auto hosts = ReadMultiString(*serversKey, kListValue, kServerListCapacity);
    if (!hosts) return false;
    for (const std::string& host : *hosts) {
        InstallStoredServer(*serversKey, host, credentials, notices, board);
    }
    return true;
}

void ImportIni(const std::string& iniPath, CredentialStore& credentials, CredentialNotices& notices,
               StatusBoard& board) {
    const std::vector<ImportedServer> imported = ReadIniServers(iniPath);
    for (const ImportedServer& server : imported) {
        DE_AddServer(server.host.c_str(), server.user.c_str(), server.password.c_str(),
                     kDefaultNntpPort);
    }
    if (!imported.empty()) board.SayIfFailed(SaveServers(credentials, notices));
}

void ImportSystemNewsSettings(CredentialStore& credentials, CredentialNotices& notices,
                              StatusBoard& board) {
    // Settings that are not there leave nothing to import.
    AppResult<RegConfig> news = OpenUserKey(kNewsSettingsKey);
    if (!news) return;
    auto host = ReadText(*news, kDefaultServerValue, kNewsSettingsText);
    if (!host || host->empty()) return;
    AppResult<RegConfig> opened = OpenSubKey(host->c_str(), *news, 0);
    if (!opened) return;
    RegConfig& server = *opened;
    {
        const std::uint32_t port = ReadDword(server, "NNTP Port", kDefaultNntpPort, WriteBack::kNo);
        auto user = ReadText(server, "Account Name", kNewsSettingsText);
        auto password = ReadText(server, "Password", kNewsSettingsText);
        const bool account = user && password;
        DE_AddServer(host->c_str(), account ? user->c_str() : "",
                     account ? DecodeStoredPassword(*password).c_str() : "",
                     static_cast<int>(port));
        // The servers dialog says such a server came from "the IE configuration"; say where.
        board.AppendLine(kStatusLog, "Server " + *host +
                                         " taken from the registry's news settings " + "(HKCU\\" +
                                         kNewsSettingsKey + ")");
        board.SayIfFailed(SaveServers(credentials, notices));
    }
}

// Writes every value it can; the first that was not stored is the error.
AppResult<void> SaveServerValues(RegConfig& serversKey, const ServerEntry& server,
                                 CredentialStore& credentials, CredentialNotices& notices) {
    AppResult<RegConfig> opened = OpenSubKey(server.host.c_str(), serversKey, 1);
    if (!opened) {
        return Failure(
            MakeAppError(AppErrorKind::kValueNotStored, opened.error().code, server.host));
    }
    RegConfig& subKey = *opened;
    AppResult<void> result;
    const auto keep = [&result](AppResult<void> next) {
        if (result && !next) result = std::move(next);
    };
    keep(WriteDword(subKey, kPortValue, server.port));
    if (!server.user.empty()) keep(WriteText(subKey, kUseridValue, server.user));
    keep(WriteDword(subKey, kTlsValue, server.tls ? 1 : 0));
    if (server.tlsPin.empty()) {
        DeleteValue(subKey, kTlsPinValue);
    } else {
        keep(WriteText(subKey, kTlsPinValue, server.tlsPin));
    }
    keep(WriteDword(subKey, kLevelValue, server.level));
    keep(WriteDword(subKey, kConnectionsValue, server.connections));
    keep(WriteDword(subKey, kEnabledValue, server.enabled ? 1 : 0));
    keep(WriteDword(subKey, kPipelineValue, server.pipeline));
    if (!server.password.empty()) {
        StorePassword(ServerPasswordKey(server.host), server.password, credentials, notices);
    }
    DeleteValue(subKey, kPassValue);
    return result;
}

}  // namespace

std::string DecodeStoredPassword(const std::string& base64) {
    std::string bytes(3 * (base64.size() / 4) + 1, '\0');
    const int count = DecodeBase64(base64.data(), static_cast<int>(base64.size()),
                                   reinterpret_cast<unsigned char*>(bytes.data()));
    bytes.resize(static_cast<size_t>(count));
    return bytes.substr(0, bytes.find('\0'));
}

int LoadServers(const std::string& iniPath, CredentialStore& credentials,
                CredentialNotices& notices, StatusBoard& board, View& view) {
    if (!InstallStoredList(credentials, notices, board)) {
        ImportIni(iniPath, credentials, notices, board);
    }
    if (ServerCount() == 0) {
        view.ShowMessage(kNoServerText, kErrorCaption);
        ImportSystemNewsSettings(credentials, notices, board);
        view.OpenDialog(kServersDialog);
    }
    return ServerCount();
}

namespace {

// None when nothing is stored for the host.
AppResult<RegConfig> StoredServerKey(const std::string& host) {
    AppResult<RegConfig> servers = OpenKey(kServersKey);
    if (!servers) return servers;
    return OpenSubKey(host.c_str(), *servers, 0);
}

}  // namespace

void ClearStoredAccount(const std::string& host, CredentialStore& credentials) {
    // Without a key for the host there is no account to clear.
    if (AppResult<RegConfig> subKey = StoredServerKey(host)) {
        DeleteValue(*subKey, kUseridValue);
        DeleteValue(*subKey, kPassValue);
    }
    credentials.Remove(ServerCredential(host));
}

void ForgetServer(const std::string& host, CredentialStore& credentials) {
    for (int index = 0; index < ServerCount(); ++index) {
        ServerEntry* server = nullptr;
        if (DE_GetServer(index, &server) == 0 && server->host == host) return;
    }
    ClearStoredAccount(host, credentials);
    // Without a key for the host there is nothing to forget.
    if (AppResult<RegConfig> subKey = StoredServerKey(host)) {
        for (const char* name : {kPortValue, kTlsValue, kTlsPinValue, kLevelValue,
                                 kConnectionsValue, kEnabledValue, kPipelineValue}) {
            DeleteValue(*subKey, name);
        }
    }
}

// The engine removes the first entry of a host name; moving the entry to the front first makes
// it the one removed, and leaves the others in their order.
int RemoveServerAt(int index) {
    ServerEntry* server = nullptr;
    if (DE_GetServer(index, &server) != 0) return -1;
    const std::string host = server->host;
    for (int at = index; at > 0; --at) {
        if (SwapServers(at, at - 1) != 0) return -1;
    }
    return RemoveServer(host.c_str());
}

AppResult<void> SaveServers(CredentialStore& credentials, CredentialNotices& notices) {
    std::vector<std::string> hosts;
    size_t size = 1;
    for (int index = 0; index < ServerCount(); ++index) {
        ServerEntry* server = nullptr;
        DE_GetServer(index, &server);
        hosts.push_back(server->host);
        size += server->host.size() + 1;
    }
    if (size > static_cast<size_t>(kServerListCapacity)) {
        return Failure(MakeAppError(AppErrorKind::kServerListTooLong, 0));
    }
    AppResult<RegConfig> serversKey = OpenKey(kServersKey);
    if (!serversKey)
        return Failure(MakeAppError(AppErrorKind::kServersNotSaved, serversKey.error().code));
    AppResult<void> values;
    for (int index = 0; index < ServerCount(); ++index) {
        ServerEntry* server = nullptr;
        DE_GetServer(index, &server);
        AppResult<void> saved = SaveServerValues(*serversKey, *server, credentials, notices);
        if (values && !saved) values = std::move(saved);
    }
    std::string list = MultiStringBytes(hosts);
    if (list.empty()) list.assign(1, '\0');
    const AppResult<void> stored = WriteMultiString(*serversKey, kListValue, list);
    if (!stored) return Failure(MakeAppError(AppErrorKind::kServersNotSaved, stored.error().code));
    return values;
}

}  // namespace gw
