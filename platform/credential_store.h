// Where passwords are kept: the desktop's Secret Service when a session bus offers one, else a
// file readable only by its owner, in a directory of its own beside the registry file. Secrets
// are never logged, printed or shown; callers pass them on to the engine and nowhere else.
//
// Keys are short names chosen by the caller ("server:news.example.com", "socks"); a key holds
// no line break or tab. A store object is used by one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace gw {

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // The secret held under key, or none (also when the store cannot be read).
    virtual std::optional<std::string> Lookup(const std::string& key) = 0;
    // Replaces the secret under key. False when it could not be stored.
    virtual bool Store(const std::string& key, const std::string& secret) = 0;
    // Forgets key; a missing key is not an error. False when the store refused.
    virtual bool Remove(const std::string& key) = 0;
    // "the Secret Service" or the file's path, for messages.
    virtual std::string Where() const = 0;
    // Why the last operation failed, as a reason to follow Where() in a message; empty after a
    // success, and after a Lookup that found no entry in a store that could be read.
    virtual std::string LastError() const = 0;
};

// The file store's path: "secrets/credentials" in the directory of the registry file.
std::string CredentialFileLocation();

// A file of mode 0600 in a directory of mode 0700, both created on the first Store. A file or
// directory that others may read, or that another user owns, is refused, never used; so is a
// file with a line that is not an entry. When the file is missing and formerPath names a
// regular file (where an earlier version kept it), that file is moved to path first.
std::unique_ptr<CredentialStore> OpenCredentialFile(std::string path, std::string formerPath = {});

// The Secret Service through libsecret, or null when no session bus or no service answers.
std::unique_ptr<CredentialStore> OpenSecretService();

// The Secret Service when one answers, else the credential file, which takes over a
// "credentials" file beside the registry file (where earlier versions kept it).
std::unique_ptr<CredentialStore> OpenCredentialStore();

}  // namespace gw
