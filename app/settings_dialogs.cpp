/*
 * Holds the logic behind the settings dialogs: the Socks firewall, the general settings, the web
 * server and the control server. SettingsDialogLogic::Open keeps the dialog's controls and fills
 * them. Command then handles OK and Cancel: on OK it asks Invalid for an error message and calls
 * Apply only when there is none. Each Apply opens its registry key first and changes nothing when
 * that fails. It then writes the fields, updates AppSettings, and hands the new values on to the
 * engine, the firewall or the servers. The rows of the settings table supply each control's id and
 * each stored value's name.
 */
#include "app/settings_dialogs.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "app/configuration.h"
#include "app/control_secrets.h"
#include "app/dialog_tables.h"
#include "download/download_layout.h"
#include "app/listing_server.h"
#include "app/number_text.h"
#include "app/passwords.h"
#include "app/registry_access.h"
#include "app/registry_values.h"
#include "app/status_board.h"
#include "app/view.h"
#include "engine/engine.h"
#include "platform/decimal_text.h"

namespace gw {
namespace {

// Length limits of a whole host name and of one of its dot-separated labels, used by
// IsFirewallAddress and IsHostLabel.
constexpr size_t kMaxHostName = 253;
constexpr size_t kMaxHostLabel = 63;
// SocksDialog::Invalid spells this limit out as "255" in its message, so the two must change
// together.
constexpr size_t kMaxFieldText = 255;
constexpr const char* kErrorCaption = "Error";

// An unset optional becomes a null pointer; the pointer stays valid only while the optional lives
// and holds that text.
const char* OrNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

// Passes the current Socks server, user id and password, each null when unset.
void InstallFirewall(const AppSettings& s) {
    NNTP_ConnectInstall(OrNull(s.socks), OrNull(s.socksId), OrNull(s.socksPassword));
}

// A label has 1 to 63 letters, digits or hyphens and no hyphen at either end: "a-b" passes, "-ab"
// and "" fail. The empty case is what refuses "a..b" and ".host".
bool IsHostLabel(const std::string& label) {
    if (label.empty() || label.size() > kMaxHostLabel) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
    });
}

// A row without a control is shown in no dialog. The name is compared as text, not as a pointer.
bool ShownIn(const SettingRow& row, std::string_view dialog) {
    return row.control.dialog != nullptr && dialog == row.control.dialog;
}

// Decides whether FillDwords shows a row's value as a tick or as a number.
bool IsCheckBox(const DialogSpec& dialog, int id) {
    return std::any_of(dialog.controls.begin(), dialog.controls.end(), [id](const ControlSpec& c) {
        return c.id == id && c.kind == ControlKind::kCheckBox;
    });
}

// Shows each DWORD of the dialog's rows in its control: a number in its field, a flag as a tick.
void FillDwords(DialogControls& controls, const char* dialog, const AppSettings& s) {
    // The dialog name must be one that FindDialog knows, since its result is used without a check.
    const DialogSpec& spec = *FindDialog(dialog);
    for (const SettingRow& row : kSettingTable) {
        std::uint32_t AppSettings::*field = FieldOf(row.id);
        // Rows without an AppSettings field, such as texts and server values, are skipped; each
        // Fill sets those controls itself.
        if (!ShownIn(row, dialog) || field == nullptr) continue;
        if (IsCheckBox(spec, row.control.id)) {
            // Any nonzero value shows as ticked.
            controls.SetCheck(row.control.id, s.*field != 0);
        } else {
            // Shown as unsigned decimal, so kNoLimit appears as 4294967295.
            controls.SetText(row.control.id, std::to_string(s.*field));
        }
    }
}

// A non-empty field sets the number and writes it.
AppResult<void> ApplyNumber(DialogControls& controls, Setting setting, RegConfig& key,
                            AppSettings& s) {
    // The setting must be one that FieldOf maps. An empty field leaves both the member and the
    // stored value as they are.
    const SettingRow& row = Row(setting);
    const std::string text = controls.Text(row.control.id);
    if (text.empty()) return {};
    s.*FieldOf(setting) = WrappingDecimal32(text);
    return WriteDword(key, row.name, s.*FieldOf(setting));
}

// A tick sets the flag and writes it.
AppResult<void> ApplyCheck(DialogControls& controls, Setting setting, RegConfig& key,
                           AppSettings& s) {
    const SettingRow& row = Row(setting);
    // An unticked box writes 0; unlike a number field, a check box always changes the stored
    // value.
    s.*FieldOf(setting) = controls.Check(row.control.id) ? 1 : 0;
    return WriteDword(key, row.name, s.*FieldOf(setting));
}

enum class PathKind { kDirectory, kFile };

// The path typed into the setting's field as the file system takes it; a directory's ends in '/'.
std::string TypedPath(const DialogControls& controls, Setting setting, PathKind kind) {
    // Backslashes become '/' and a directory gets a trailing '/': "dl\sub" gives "dl/sub/" and a
    // file's "pw\list.txt" gives "pw/list.txt". An empty field stays empty, with no '/' added.
    std::string typed = LocalPath(Trimmed(controls.Text(Row(setting).control.id)));
    if (kind == PathKind::kDirectory && !typed.empty() && typed.back() != '/') typed += '/';
    return typed;
}

// A non-empty path field, with a '/' added, sets the path and writes it; true when it was set.
bool ApplyPath(DialogControls& controls, Setting setting, RegConfig& key, std::string& path,
               StatusBoard& board) {
    // The field is always treated as a directory. Because an empty one returns early, a required
    // path can never be cleared. A failed write is only reported: the path in memory is still
    // changed and true is returned.
    std::string typed = TypedPath(controls, setting, PathKind::kDirectory);
    if (typed.empty()) return false;
    path = typed;
    board.SayIfFailed(WriteText(key, Row(setting).name, path));
    return true;
}

// A path that may be none: an emptied field sets and writes it empty.
void ApplyOptionalPath(DialogControls& controls, Setting setting, PathKind kind, RegConfig& key,
                       std::string& path, StatusBoard& board) {
    // Unlike ApplyPath, an empty field overwrites both the path in memory and the stored value.
    path = TypedPath(controls, setting, kind);
    board.SayIfFailed(WriteText(key, Row(setting).name, path));
}

}  // namespace

// Text of dots and digits only must parse as a full dotted IPv4 address. Any other text is checked
// label by label as a host name.
bool IsFirewallAddress(const std::string& text) {
    if (text.empty() || text.size() > kMaxHostName) return false;
    const bool dotsAndDigits = std::all_of(text.begin(), text.end(), [](char c) {
        return c == '.' || std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (dotsAndDigits) {
        in_addr address{};
        return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
    }
    std::stringstream labels(text);
    std::string label;
    size_t count = 0;
    // getline yields no empty last piece after a trailing dot, so "host." would pass the loop with
    // one label; the final test refuses it.
    while (std::getline(labels, label, '.')) {
        if (!IsHostLabel(label)) return false;
        ++count;
    }
    return count > 0 && text.back() != '.';
}

// Splits on whitespace and keeps only the words inet_addr takes; other words are dropped without a
// message.
std::vector<std::string> AccessListTokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (::inet_addr(word.c_str()) != INADDR_NONE) tokens.push_back(word);
    }
    return tokens;
}

void SettingsDialogLogic::Open(DialogControls& controls) {
    // Every later Fill, Invalid and Apply reads through this pointer, so it is set before Fill;
    // the controls must outlive the dialog.
    controls_ = &controls;
    Fill();
}

void SettingsDialogLogic::Command(int id) {
    // Cancel and Escape end with 0 without writing anything. Other command ids besides OK are
    // ignored here.
    if (id == kCancelId || id == kEscapeCommand) return controls_->End(0);
    if (id != kOkId) return;
    const std::string error = Invalid();
    // An error keeps the dialog open with its fields as typed, so no Apply runs on text that
    // Invalid refused. ControlServerDialog::Apply relies on this.
    if (!error.empty()) return controls_->ShowMessage(error, kErrorCaption);
    Apply();
    controls_->End(1);
}

void SocksDialog::Fill() {
    const AppSettings& s = c_.settings;
    controls_->SetText(Row(Setting::kSocks).control.id, s.socks.value_or(""));
    // The password has no table row, so its control id is named directly.
    controls_->SetText(socks_ids::kPassword, s.socksPassword.value_or(""));
    controls_->SetText(Row(Setting::kSocksId).control.id, s.socksId.value_or(""));
}

std::string SocksDialog::Invalid() const {
    // The server is trimmed here as in Apply, so the text checked is the text stored. User and
    // password are not trimmed, and their length is counted in bytes.
    const std::string server = Trimmed(controls_->Text(socks_ids::kServer));
    if (!server.empty() && !IsFirewallAddress(server)) {
        return "The Socks server must be a whole dotted IPv4 address or a host name.";
    }
    if (controls_->Text(socks_ids::kUser).size() > kMaxFieldText ||
        controls_->Text(socks_ids::kPassword).size() > kMaxFieldText) {
        return "The user id and the password may have at most 255 characters.";
    }
    return {};
}

// An empty field leaves the setting none for this run and the stored value as it is.
void SocksDialog::Apply() {
    AppSettings& s = c_.settings;
    AppResult<RegConfig> mode = OpenKey(kModeKey);
    // Nothing is changed without the key.
    if (!mode) return c_.board.SayIfFailed(Failure(mode.error()));
    const std::string user = controls_->Text(socks_ids::kUser);
    const std::string password = controls_->Text(socks_ids::kPassword);
    const std::string server = Trimmed(controls_->Text(socks_ids::kServer));
    // All three are cleared first, so any emptied field ends up unset in memory even though its
    // stored value is kept.
    s.socksId.reset();
    s.socksPassword.reset();
    s.socks.reset();
    if (!user.empty()) {
        s.socksId = user;
        c_.board.SayIfFailed(WriteText(*mode, Row(Setting::kSocksId).name, user));
    }
    if (!password.empty()) {
        s.socksPassword = password;
        // The password goes to the credential store, not to the mode key.
        StorePassword(SocksPasswordKey(), password, c_.credentials, c_.notices);
    }
    if (!server.empty()) {
        s.socks = server;
        c_.board.SayIfFailed(WriteText(*mode, Row(Setting::kSocks).name, server));
    }
    // Installed last, once all three values are settled.
    InstallFirewall(s);
}

void SettingsDialog::Fill() {
    // The text settings are set here because FillDwords fills only DWORD members.
    controls_->SetText(Row(Setting::kDownloadPath).control.id, c_.settings.downloadPath);
    controls_->SetText(Row(Setting::kNzbDirectory).control.id, c_.settings.nzbDirectory);
    controls_->SetText(Row(Setting::kUnpackDirectory).control.id, c_.settings.unpackDirectory);
    controls_->SetText(Row(Setting::kPasswordFile).control.id, c_.settings.passwordFile);
    FillDwords(*controls_, "SETTINGS", c_.settings);
}

// An empty retries field keeps the number as it is.
std::string SettingsDialog::Invalid() const {
    const SettingRow& retries = Row(Setting::kRetries);
    const std::string typed = controls_->Text(retries.control.id);
    // The range is 0 to kMaxTransferRetries, so "11" gives "The number of retries must be a number
    // from 0 to 10."
    if (!typed.empty() && !ParseInRange(typed, retries)) {
        return NumberFieldText("The number of retries", retries);
    }
    return {};
}

void SettingsDialog::Apply() {
    AppSettings& s = c_.settings;
    AppResult<RegConfig> opened = OpenKey(kModeKey);
    // Nothing is changed without the key.
    if (!opened) return c_.board.SayIfFailed(Failure(opened.error()));
    RegConfig& mode = *opened;
    // The next file goes there, also when group directories are off.
    if (ApplyPath(*controls_, Setting::kDownloadPath, mode, s.downloadPath, c_.board)) {
        MakeOutputDirectories(s.downloadPath);
    }
    // The watcher looks there from its next look on.
    ApplyPath(*controls_, Setting::kNzbDirectory, mode, s.nzbDirectory, c_.board);
    // The field is read before ApplyNumber, so the engine is told the spam limit only when the
    // field had text, the same case in which ApplyNumber sets it.
    const std::string spam = controls_->Text(settings_ids::kMaxSpammer);
    c_.board.SayIfFailed(ApplyNumber(*controls_, Setting::kMaxSpammer, mode, s));
    if (!spam.empty()) DE_SetSpam(static_cast<int>(s.maxSpammer));
    c_.board.SayIfFailed(ApplyNumber(*controls_, Setting::kMaxRecords, mode, s));
    c_.board.SayIfFailed(ApplyNumber(*controls_, Setting::kMaxFileSize, mode, s));
    // Called even when the field was empty, with the unchanged value.
    DE_SetMaxFileSize(s.maxFileSize);
    c_.board.SayIfFailed(ApplyNumber(*controls_, Setting::kMinFileSize, mode, s));
    // The database age is written also when its field is empty.
    const std::string age = controls_->Text(settings_ids::kDatabaseAge);
    if (!age.empty()) s.dbasePurge = WrappingDecimal32(age);
    c_.board.SayIfFailed(WriteDword(mode, Row(Setting::kDbasePurge).name, s.dbasePurge));
    const SettingRow& retries = Row(Setting::kRetries);
    // Parsed again rather than through ApplyNumber, so only an in-range number reaches the
    // settings and the engine. An empty field gives no value and leaves retries as they were.
    if (const auto typed = ParseInRange(controls_->Text(retries.control.id), retries)) {
        s.retries = *typed;
        c_.board.SayIfFailed(WriteDword(mode, retries.name, s.retries));
        DE_SetTransferRetries(static_cast<int>(s.retries));
    }
    c_.board.SayIfFailed(ApplyCheck(*controls_, Setting::kPauseHopeless, mode, s));
    c_.board.SayIfFailed(ApplyCheck(*controls_, Setting::kFullVerify, mode, s));
    c_.board.SayIfFailed(ApplyCheck(*controls_, Setting::kKeepSetFiles, mode, s));
    // The unpack directory gets a trailing '/'; the password file, a file, does not.
    ApplyOptionalPath(*controls_, Setting::kUnpackDirectory, PathKind::kDirectory, mode,
                      s.unpackDirectory, c_.board);
    ApplyOptionalPath(*controls_, Setting::kPasswordFile, PathKind::kFile, mode, s.passwordFile,
                      c_.board);
    // Called after every field above is set, so whatever it hands on sees all the new values
    // together.
    c_.publish();
    InstallFirewall(s);
}

void WebServerDialog::Fill() {
    AppSettings& s = c_.settings;
    std::string state = "The web server is not running.";
    // Opening this dialog stops the web server. Cancel ends without Apply, so nothing here starts
    // it again.
    if (const std::string address = c_.webServer.Stop(); !address.empty()) {
        state = "Stopped while this dialog is open; it was at " + address;
    }
    controls_->SetText(web_ids::kAddress, state);
    FillDwords(*controls_, "PEEKHALL", s);
    std::string list;
    for (std::uint32_t address : s.webAccessList) {
        in_addr in{};
        in.s_addr = address;
        // Each address is stored in network byte order and shown dotted, one per line. inet_ntoa
        // returns a shared static buffer, so its text is copied at once.
        list += std::string(::inet_ntoa(in)) + "\n";
    }
    controls_->SetText(web_ids::kAccessList, list);
}

std::string WebServerDialog::Invalid() const {
    // Empty port and thread fields are allowed, because ApplyNumber leaves them as they are.
    const std::string port = controls_->Text(web_ids::kPort);
    if (!port.empty() && !ParseInRange(port, kWebPort))
        return NumberFieldText("The port", kWebPort);
    const std::string threads = controls_->Text(web_ids::kThreads);
    if (!threads.empty() && !ParseInRange(threads, kWebThreads)) {
        return NumberFieldText("The thread count", kWebThreads);
    }
    const std::vector<std::string> tokens = AccessListTokens(controls_->Text(web_ids::kAccessList));
    // Only the addresses that will actually be stored are measured. The message states the limit
    // in words, so it must follow kMaxAccessListBytes.
    if (MultiStringBytes(tokens).size() > kMaxAccessListBytes) {
        return "The access list is too long to be stored: at most 1024 bytes.";
    }
    return {};
}

void WebServerDialog::Apply() {
    AppSettings& s = c_.settings;
    AppResult<RegConfig> opened = OpenKey(kPeekhallKey);
    // Nothing is changed without the key, and the web server stays off.
    if (!opened) return c_.board.SayIfFailed(Failure(opened.error()));
    RegConfig& web = *opened;
    // Port, threads and both flags are written before the list, so they are kept even when the
    // server is not started below.
    c_.board.SayIfFailed(ApplyNumber(*controls_, Setting::kWebPort, web, s));
    c_.board.SayIfFailed(ApplyNumber(*controls_, Setting::kWebThreads, web, s));
    c_.board.SayIfFailed(ApplyCheck(*controls_, Setting::kWebEnabled, web, s));
    c_.board.SayIfFailed(ApplyCheck(*controls_, Setting::kWebAccessEnabled, web, s));
    // With the web server off, the typed list is neither kept nor stored, and the server that Fill
    // stopped stays stopped.
    if (s.webEnabled == 0) return;
    // An emptied list is stored empty too, so a revoked address stays revoked.
    const std::vector<std::string> tokens = AccessListTokens(controls_->Text(web_ids::kAccessList));
    // The list in memory is replaced before the write, so a failed write leaves the new list in
    // memory but not in the registry.
    s.webAccessList = ParseAccessList(tokens);
    // A list that is not stored leaves the web server off, as before the list was written.
    const AppResult<void> stored =
        WriteMultiString(web, Row(Setting::kWebAccessList).name, MultiStringBytes(tokens));
    if (!stored) return c_.board.SayIfFailed(stored);
    // Started with the whole settings record, including the list just set.
    c_.webServer.Start(s, c_.board);
}

// Shows what is stored, which may differ from what the running server was started with.
void ControlServerDialog::Fill() {
    const SettingRow& enabled = Row(Setting::kControlEnabled);
    const SettingRow& address = Row(Setting::kControlAddress);
    const SettingRow& port = Row(Setting::kControlPort);
    bool on = false;
    // The row defaults are used when the key cannot be opened. ReadDword is given WriteBack::kNo,
    // so filling the dialog never writes anything.
    std::string listen = address.textFallback;
    std::uint32_t number = port.fallback;
    if (AppResult<RegConfig> key = OpenKey(kControlKey, 0)) {
        on = ReadDword(*key, enabled.name, 0, WriteBack::kNo) != 0;
        listen = ReadTextOrDefault(*key, address);
        number = ReadDword(*key, port.name, port.fallback, WriteBack::kNo);
    }
    controls_->SetCheck(control_ids::kEnabled, on);
    controls_->SetText(control_ids::kAddress, listen);
    controls_->SetText(control_ids::kPort, std::to_string(number));
    const Expected<std::string, std::string> apiKey = ControlApiKey(c_.credentials);
    // When the API key cannot be had, the field is left empty and the reason goes to the status
    // log.
    controls_->SetText(control_ids::kApiKey, apiKey ? *apiKey : "");
    if (!apiKey) c_.board.AppendLine(kStatusLog, apiKey.error());
    const std::string page = c_.controlPage();
    // An empty page text stands for a control server that is not running.
    controls_->SetText(control_ids::kPage, page.empty() ? "Not running" : page);
}

std::string ControlServerDialog::Invalid() const {
    in_addr parsed{};
    const std::string address = Trimmed(controls_->Text(control_ids::kAddress));
    // Only a dotted IPv4 address passes; a host name such as "localhost", or an empty field, is
    // refused even though the value is stored as text.
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        return "The listen address must be a whole dotted IPv4 address.";
    }
    const SettingRow& port = Row(Setting::kControlPort);
    // Unlike the other dialogs, an empty port is refused here, because Apply always writes the
    // port.
    if (!ParseInRange(controls_->Text(control_ids::kPort), port)) {
        return NumberFieldText("The port", port);
    }
    return {};
}

void ControlServerDialog::Apply() {
    AppResult<RegConfig> opened = OpenKey(kControlKey);
    // Nothing is changed without the key, and the control server runs on as it is.
    if (!opened) return c_.board.SayIfFailed(Failure(opened.error()));
    RegConfig& control = *opened;
    const std::uint32_t on = controls_->Check(control_ids::kEnabled) ? 1 : 0;
    // Written as 1 or 0 from the tick.
    c_.board.SayIfFailed(WriteDword(control, Row(Setting::kControlEnabled).name, on));
    c_.board.SayIfFailed(WriteText(control, Row(Setting::kControlAddress).name,
                                   Trimmed(controls_->Text(control_ids::kAddress))));
    const SettingRow& port = Row(Setting::kControlPort);
    c_.board.SayIfFailed(
        WriteDword(control, port.name, *ParseInRange(controls_->Text(control_ids::kPort), port)));
    // Called after all three writes, whether or not each of them succeeded.
    c_.restartControl();
}

}  // namespace gw
