// How the application reads and keeps its passwords (news servers, SOCKS): in the credential
// store only, taking over a value that an earlier version left in the registry; and when the
// store cannot give or take one, telling the user which password, where and why, in the status
// log and on standard error. Secrets never appear in what is said.
//
// GUI thread.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/credential_store.h"
#include "regconfig/regconfig.h"

namespace gw {

class StatusBoard;

// A password: its key in the credential store and how notices name it.
struct PasswordKey {
    std::string credential;
    std::string name;
};
PasswordKey ServerPasswordKey(const std::string& host);
PasswordKey SocksPasswordKey();

// Says each text once per run, however often the store refuses.
class CredentialNotices {
  public:
    explicit CredentialNotices(StatusBoard& board) : board_(board) {}

    // The store could not be read.
    void NotRead(const PasswordKey& password, const CredentialStore& store);
    // The store refused a password, which is used until the program ends.
    void NotStored(const PasswordKey& password, const CredentialStore& store);
    // The store refused a password of an earlier version, which stays in the registry.
    void LeftInRegistry(const PasswordKey& password, const CredentialStore& store);

  private:
    void Say(const std::string& text);

    StatusBoard& board_;
    std::set<std::string> said_;
};

// Where an earlier version kept a password: a text value of a registry key.
struct RegistryPassword {
    RegConfig& key;
    const char* valueName;
    int capacity;
    // The password from the stored text; null when it is stored as it is.
    std::string (*decode)(const std::string& stored);
};

// The password from the credential store; else the earlier version's value, moved into the
// store and deleted from the registry (left there, and said, when the store refuses); else
// none. When the store cannot be read and no earlier value stands in, that is said if the
// password is needed (a setting that uses it is present).
std::optional<std::string> LoadPassword(const PasswordKey& password, bool needed,
                                        const RegistryPassword& earlier, CredentialStore& store,
                                        CredentialNotices& notices);

// Stores the password; says so when the store refuses. False then.
bool StorePassword(const PasswordKey& password, const std::string& secret, CredentialStore& store,
                   CredentialNotices& notices);

}  // namespace gw
