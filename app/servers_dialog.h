// The "SERVERS" dialog (the list of news servers) and the "SERVERSETTINGS" dialog (one server),
// working on the engine's server list. Every change is saved at once; the stored limits are
// enforced with a message instead of cutting a value; a deleted or renamed server leaves no
// values or password of its old host behind. A password the credential store refuses is
// reported through the notices (app/passwords.h).
//
// GUI thread, while no engine run and no download is in progress (the main window refuses the
// dialog otherwise).
#pragma once

#include <string>

#include "app/dialog_controls.h"
#include "platform/credential_store.h"

struct ServerEntry;

namespace gw {

class CredentialNotices;

inline constexpr int kMaxHostLength = 255;
// The longest password whose stored form of earlier versions (base64 of its bytes and a zero
// byte) fits the stored limit.
inline constexpr int kMaxPasswordLength = 188;

class ServerSettingsDialog : public DialogLogic {
  public:
    // index: the server to edit, or -1 for a new one.
    ServerSettingsDialog(int index, CredentialStore& credentials);

    void Open(DialogControls& controls) override;
    void Command(int id) override;

  private:
    // The error in the entered values, or empty.
    std::string Invalid() const;
    void Apply();
    // The server's place in the pool: its level, its connection limit, whether it is used and
    // how many requests each connection keeps in flight.
    static void ShowPoolValues(DialogControls& controls, const ServerEntry& server);

    int index_;
    CredentialStore& credentials_;
    DialogControls* controls_ = nullptr;
};

class ServersDialog : public DialogLogic {
  public:
    ServersDialog(CredentialStore& credentials, CredentialNotices& notices);

    void Open(DialogControls& controls) override;
    void Command(int id) override;
    void SelectionChanged(int id) override;

  private:
    void Fill();
    void Edit(int index);
    void Delete();
    void Move(int from, int to);
    void Save();

    CredentialStore& credentials_;
    CredentialNotices& notices_;
    DialogControls* controls_ = nullptr;
    int selection_ = -1;
};

// True for a fingerprint of 64 hex digits, with or without ':' between the bytes.
bool IsTlsPin(const std::string& text);

}  // namespace gw
