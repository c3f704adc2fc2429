// The settings dialogs of the Setup menu: "SOCKS" (the firewall), "SETTINGS" (download path,
// NZB directory, limits, database age, transfer retries, the pause of hopeless NZB jobs),
// "PEEKHALL" (the web server) and "CONTROL" (the control server). OK applies each changed
// value at once and writes it to the key and value name that loading reads; passwords go to the
// credential store only, and one it refuses is reported through the notices (app/passwords.h).
//
// GUI thread.
#pragma once

#include <functional>
#include <string>

#include "app/dialog_controls.h"
#include "app/settings.h"
#include "platform/credential_store.h"

namespace gw {

class CredentialNotices;
class ListingServer;
class StatusBoard;

struct SettingsContext {
    AppSettings& settings;
    CredentialStore& credentials;
    CredentialNotices& notices;
    StatusBoard& board;
    ListingServer& webServer;
    // Hands the changed settings to the engine's threads and the NZB queue.
    std::function<void()> publish;
    // The running control server's page address, empty while it is off.
    std::function<std::string()> controlPage;
    // Stops the control server and starts it again as PARAMETERS\CONTROL now says.
    std::function<void()> restartControl;
};

// The access list's stored form is read back into a buffer of this size.
inline constexpr size_t kMaxAccessListBytes = 1024;

// What the dialogs share: OK checks the fields, applies them and ends the dialog;
// Cancel (and Escape) ends it with nothing changed.
class SettingsDialogLogic : public DialogLogic {
  public:
    void Open(DialogControls& controls) final;
    void Command(int id) final;

  protected:
    explicit SettingsDialogLogic(const SettingsContext& context) : c_(context) {}
    virtual void Fill() = 0;
    // Why the fields cannot be taken as they stand, or empty.
    virtual std::string Invalid() const { return {}; }
    // Applies the fields; what cannot be stored is said in the status log.
    virtual void Apply() = 0;

    SettingsContext c_;
    DialogControls* controls_ = nullptr;
};

class SocksDialog : public SettingsDialogLogic {
  public:
    explicit SocksDialog(const SettingsContext& context) : SettingsDialogLogic(context) {}

  private:
    void Fill() override;
    std::string Invalid() const override;
    void Apply() override;
};

class SettingsDialog : public SettingsDialogLogic {
  public:
    explicit SettingsDialog(const SettingsContext& context) : SettingsDialogLogic(context) {}

  private:
    void Fill() override;
    std::string Invalid() const override;
    void Apply() override;
};

// Opening stops the running web server; OK starts it again when it is enabled.
class WebServerDialog : public SettingsDialogLogic {
  public:
    explicit WebServerDialog(const SettingsContext& context) : SettingsDialogLogic(context) {}

  private:
    void Fill() override;
    std::string Invalid() const override;
    void Apply() override;
};

// Shows the API key (made when missing) for copying; OK restarts the control server.
class ControlServerDialog : public SettingsDialogLogic {
  public:
    explicit ControlServerDialog(const SettingsContext& context) : SettingsDialogLogic(context) {}

  private:
    void Fill() override;
    std::string Invalid() const override;
    void Apply() override;
};

// A whole dotted IPv4 address (four numbers) or a host name (letters, digits, '-' and '.').
bool IsFirewallAddress(const std::string& text);

// The tokens of the access-list field that are dotted IPv4 addresses, in the order typed.
std::vector<std::string> AccessListTokens(const std::string& text);

}  // namespace gw
