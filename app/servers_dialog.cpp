/*
 * Edits the engine's list of news servers through two dialogs: ServersDialog shows the hosts in
 * engine order, and ServerSettingsDialog edits one entry or appends a new one. ServersDialog runs
 * ServerSettingsDialog as a child dialog and then saves. After each edit, delete or move it saves
 * the whole list at once, so neither dialog has an undo. ServerSettingsDialog::Invalid must pass
 * before Apply writes any field. Both classes keep the DialogControls pointer from Open, so Open
 * must come before any Command.
 */
#include "app/servers_dialog.h"

#include <algorithm>
#include <cctype>

#include "app/dialog_tables.h"
#include "app/number_text.h"
#include "app/servers.h"
#include "engine/engine.h"
#include "engine_api/process_engine.h"

namespace gw {
namespace {

namespace ids = server_settings_ids;

constexpr int kSha256HexDigits = 64;
constexpr const char* kErrorCaption = "Error";
const std::string kDefaultPortText = std::to_string(kServerPort.fallback);
const std::string kTlsPortText = std::to_string(kDefaultTlsPort);

// Returns null when the engine's lookup fails, which is the case for the index -1 that marks a new
// server.
ServerEntry* Server(int index) {
    ServerEntry* server = nullptr;
    return DE_GetServer(index, &server) == 0 ? server : nullptr;
}

// Host names become registry key names: no separator, blank or control character.
bool IsHostText(const std::string& host) {
    // The cast to unsigned char keeps bytes above 0x7F out of isspace's negative range. Those
    // bytes pass, so non-ASCII host text is accepted.
    return std::none_of(host.begin(), host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '\\' || c == '/' || std::isspace(byte) || byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

// Drops every ':' wherever it stands, then counts what is left. The usual form of 32 hex pairs
// joined by 31 colons (95 characters) passes, and so do 64 bare digits.
bool IsTlsPin(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c != ':') digits += c;
    }
    return digits.size() == kSha256HexDigits &&
           std::all_of(digits.begin(), digits.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

ServerSettingsDialog::ServerSettingsDialog(int index, CredentialStore& credentials)
    : index_(index), credentials_(credentials) {}

// With no entry at index_, only the port and the pool fields are filled, from a default
// ServerEntry; host, user, password, TLS and pin stay blank.
void ServerSettingsDialog::Open(DialogControls& controls) {
    controls_ = &controls;
    const ServerEntry* server = Server(index_);
    if (server == nullptr) {
        const ServerEntry defaults;
        controls.SetText(ids::kPort, kDefaultPortText);
        ShowPoolValues(controls, defaults);
        return;
    }
    controls.SetText(ids::kHost, server->host);
    controls.SetText(ids::kPort, std::to_string(server->port));
    controls.SetText(ids::kUser, server->user);
    controls.SetText(ids::kPassword, server->password);
    controls.SetCheck(ids::kTls, server->tls);
    controls.SetText(ids::kTlsPin, server->tlsPin);
    ShowPoolValues(controls, *server);
}

void ServerSettingsDialog::ShowPoolValues(DialogControls& controls, const ServerEntry& server) {
    controls.SetText(ids::kLevel, std::to_string(server.level));
    controls.SetText(ids::kConnections, std::to_string(server.connections));
    controls.SetCheck(ids::kEnabled, server.enabled);
    controls.SetText(ids::kPipeline, std::to_string(server.pipeline));
}

void ServerSettingsDialog::Command(int id) {
    if (id == ids::kTls) {
        // The usual ports follow the check box; a port chosen by hand stays.
        const std::string port = Trimmed(controls_->Text(ids::kPort));
        const bool tls = controls_->Check(ids::kTls);
        // Only text equal to one of the two default port texts is swapped. An empty field or any
        // other number is left as it is.
        if (tls && port == kDefaultPortText) controls_->SetText(ids::kPort, kTlsPortText);
        if (!tls && port == kTlsPortText) controls_->SetText(ids::kPort, kDefaultPortText);
    } else if (id == kOkId) {
        const std::string error = Invalid();
        // Returning here leaves the dialog open on the entered values, so the user can correct
        // them.
        if (!error.empty()) return controls_->ShowMessage(error, kErrorCaption);
        Apply();
        controls_->End(1);
    } else if (id == kCancelId || id == kEscapeCommand) {
        controls_->End(0);
    }
}

// The checks run in a fixed order and the first failure is the only one reported. User and
// password are measured untrimmed, in bytes, against the stored limits.
std::string ServerSettingsDialog::Invalid() const {
    const std::string host = Trimmed(controls_->Text(ids::kHost));
    const std::string port = Trimmed(controls_->Text(ids::kPort));
    if (host.empty()) return "Enter the address of the news server.";
    if (host.size() > kMaxHostLength || !IsHostText(host)) {
        return "The server address may have at most 255 characters and no blank, '/' or '\\'.";
    }
    // An empty port is allowed; Apply then stores kServerPort.fallback.
    if (!port.empty() && !ParseInRange(port, kServerPort)) {
        return NumberFieldText("The port", kServerPort);
    }
    if (controls_->Text(ids::kUser).size() > kMaxUseridLength) {
        return "The user id may have at most 127 characters.";
    }
    if (controls_->Text(ids::kPassword).size() > kMaxPasswordLength) {
        return "The password may have at most 188 characters.";
    }
    // These three have no empty case: each must parse within its Row range, or its field name goes
    // into the message.
    for (const auto& [id, field, setting] :
         {std::tuple{ids::kLevel, "The level", Setting::kServerLevel},
          std::tuple{ids::kConnections, "The number of connections", Setting::kServerConnections},
          std::tuple{ids::kPipeline, "The pipeline", Setting::kServerPipeline}}) {
        if (!ParseInRange(Trimmed(controls_->Text(id)), Row(setting))) {
            return NumberFieldText(field, Row(setting));
        }
    }
    const std::string pin = Trimmed(controls_->Text(ids::kTlsPin));
    if (!pin.empty() && !IsTlsPin(pin)) {
        return "The certificate fingerprint is the SHA-256 of the certificate: 64 hex digits, "
               "with or without ':' between the bytes.";
    }
    return {};
}

// Valid only after Invalid() returned empty. The dereferenced ParseInRange results rely on those
// same checks.
void ServerSettingsDialog::Apply() {
    const std::string host = Trimmed(controls_->Text(ids::kHost));
    const std::string port = Trimmed(controls_->Text(ids::kPort));
    const std::string user = controls_->Text(ids::kUser);
    const std::string password = controls_->Text(ids::kPassword);
    ClearStoredAccount(host, credentials_);
    ServerEntry* server = Server(index_);
    std::string oldHost;
    if (server == nullptr) {
        // The engine appends the new entry, so the last index finds it.
        DE_AddServer(host.c_str(), user.c_str(), password.c_str(), 0);
        server = Server(ServerCount() - 1);
    } else {
        oldHost = server->host;
        server->host = host;
        server->user = user;
        server->password = password;
    }
    server->port = static_cast<std::uint16_t>(port.empty() ? kServerPort.fallback
                                                           : *ParseInRange(port, kServerPort));
    server->tls = controls_->Check(ids::kTls);
    server->tlsPin = Trimmed(controls_->Text(ids::kTlsPin));
    server->level =
        *ParseInRange(Trimmed(controls_->Text(ids::kLevel)), Row(Setting::kServerLevel));
    server->connections = *ParseInRange(Trimmed(controls_->Text(ids::kConnections)),
                                        Row(Setting::kServerConnections));
    server->enabled = controls_->Check(ids::kEnabled);
    server->pipeline =
        *ParseInRange(Trimmed(controls_->Text(ids::kPipeline)), Row(Setting::kServerPipeline));
    // Runs only for a renamed existing server, after the entry already carries the new host. A new
    // server has an empty oldHost and is skipped.
    if (!oldHost.empty() && oldHost != host) ForgetServer(oldHost, credentials_);
}

ServersDialog::ServersDialog(CredentialStore& credentials, CredentialNotices& notices)
    : credentials_(credentials), notices_(notices) {}

// Fill leaves no row chosen, so selection_ is set to match.
void ServersDialog::Open(DialogControls& controls) {
    controls_ = &controls;
    Fill();
    selection_ = -1;
}

// Rebuilds the list from scratch in engine order, so a list row's index is always the server's
// index.
void ServersDialog::Fill() {
    controls_->ListReset(servers_ids::kList);
    for (int index = 0; index < ServerCount(); ++index) {
        controls_->ListAdd(servers_ids::kList, Server(index)->host);
    }
}

void ServersDialog::SelectionChanged(int id) {
    if (id == servers_ids::kList) selection_ = controls_->ListCurrent(servers_ids::kList);
}

void ServersDialog::Command(int id) {
    switch (id) {
        case servers_ids::kList:
        case servers_ids::kEdit:
            // With no row selected, Edit and a command from the list do nothing.
            if (selection_ >= 0) Edit(selection_);
            return;
        case servers_ids::kAdd:
            controls_->ListSelect(servers_ids::kList, -1);
            selection_ = -1;
            return Edit(-1);
        case servers_ids::kDelete:
            return Delete();
        case servers_ids::kUp:
            return Move(selection_, selection_ - 1);
        case servers_ids::kDown:
            return Move(selection_, selection_ + 1);
        case kOkId:
            Save();
            return controls_->End(0);
        default:
            return;  // no Cancel: every change is made already
    }
}

void ServersDialog::Edit(int index) {
    ServerSettingsDialog settings(index, credentials_);
    // ServerSettingsDialog ends with 1 only on OK. Cancel and Escape give 0, so nothing is saved
    // or refilled.
    if (controls_->RunChild(*FindDialog("SERVERSETTINGS"), settings) <= 0) return;
    Save();
    Fill();
    // A new server was appended, so the last row is selected; an edited one keeps its row.
    controls_->ListSelect(servers_ids::kList, index >= 0 ? index : ServerCount() - 1);
}

void ServersDialog::Delete() {
    ServerEntry* server = Server(selection_);
    if (server == nullptr) return;
    // The host is copied before removal, since the entry it belongs to goes away.
    const std::string host = server->host;
    if (RemoveServerAt(selection_) != 0) return;
    ForgetServer(host, credentials_);
    Save();
    // Removing the one row keeps the remaining rows aligned with the engine's indices without a
    // refill.
    controls_->ListDelete(servers_ids::kList, selection_);
    controls_->ListSelect(servers_ids::kList, -1);
    selection_ = -1;
}

void ServersDialog::Move(int from, int to) {
    // Up from row 0 gives to = -1, and Down from the last row gives to = ServerCount(); both
    // return unchanged.
    if (from < 0 || to < 0 || to >= ServerCount()) return;
    if (SwapServers(from, to) != 0) return;
    Save();
    Fill();
    controls_->ListSelect(servers_ids::kList, to);
}

void ServersDialog::Save() {
    // A failed save is only reported. The engine's list keeps the change.
    if (const AppResult<void> saved = SaveServers(credentials_, notices_); !saved) {
        controls_->ShowMessage(saved.error().text, "Error");
    }
}

}  // namespace gw
