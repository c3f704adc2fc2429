// The stored news-server list: loading it into the engine's server list at start-up (with the
// one-time imports from ./GLEANWIRE.INI and from the system news settings) and saving the
// engine's list back. Passwords go to the credential store only; a "Pass" value left by an
// earlier version is used, moved into the credential store and deleted from the registry. When
// the store cannot give or take a password, the notices say so (app/passwords.h).
//
// GUI thread, while no engine run and no download is in progress.
#pragma once

#include <string>
#include <vector>

#include "app/app_error.h"
#include "app/setting_table.h"
#include "platform/credential_store.h"

namespace gw {

class CredentialNotices;
class StatusBoard;
class View;

// The stored list value, terminators included, fits in this many bytes.
inline constexpr int kServerListCapacity = 512;
inline constexpr int kMaxUseridLength = 127;
inline constexpr int kMaxStoredPasswordText = 255;
inline constexpr int kDefaultTlsPort = 563;
// A SHA-256 fingerprint as hex, with or without ':' between the bytes.
inline constexpr int kMaxTlsPinLength = 95;

struct ImportedServer {
    std::string host;
    std::string user;
    std::string password;
};

// The [SERVERS] section of an INI file: keys server0, server1, ... up to the first missing one;
// values starting with ';' are skipped.
std::vector<ImportedServer> ReadIniServers(const std::string& iniPath);

// Installs the stored servers (or imports them) and returns the number installed; a stored
// port outside its range is said in the status log. With none, tells the user, tries the
// system news settings and opens the "SERVERS" dialog.
int LoadServers(const std::string& iniPath, CredentialStore& credentials,
                CredentialNotices& notices, StatusBoard& board, View& view);

// Writes the engine's server list. A list too long for its stored form is not written (the
// stored list stays as it was); that, or a value the registry refused, is the error.
AppResult<void> SaveServers(CredentialStore& credentials, CredentialNotices& notices);

// Removes what is stored for a host that no server entry uses any more: its values and its
// password. A host still in the list is left alone.
void ForgetServer(const std::string& host, CredentialStore& credentials);

// Removes the account name and password stored for a host, before its entry is saved anew.
void ClearStoredAccount(const std::string& host, CredentialStore& credentials);

// Removes the server entry at the index (not the first entry of its host name). -1 when the
// index is outside the list or the engine refuses.
int RemoveServerAt(int index);

// A password as earlier versions stored it: base64 of its bytes and a zero byte.
std::string DecodeStoredPassword(const std::string& base64);

}  // namespace gw
