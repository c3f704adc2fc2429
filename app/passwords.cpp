/*
 * Loads and stores passwords through a CredentialStore. A value left in the registry is moved into
 * the store when the store has none, and each failure is reported once through CredentialNotices.
 */
#include "app/passwords.h"

#include <cstdio>

#include "app/registry_values.h"
#include "app/settings.h"
#include "app/status_board.h"
#include "app/view.h"
#include "platform/registry_store.h"

namespace gw {

PasswordKey ServerPasswordKey(const std::string& host) {
    return {ServerCredential(host), "the password for " + host};
}

PasswordKey SocksPasswordKey() {
    return {kSocksCredential, "the SOCKS password"};
}

void CredentialNotices::NotRead(const PasswordKey& password, const CredentialStore& store) {
    Say("Could not read " + password.name + " from " + store.Where() + ": " + store.LastError());
}

void CredentialNotices::NotStored(const PasswordKey& password, const CredentialStore& store) {
    Say("Could not store " + password.name + " in " + store.Where() +
        ", so it is used only until the program ends: " + store.LastError());
}

void CredentialNotices::LeftInRegistry(const PasswordKey& password, const CredentialStore& store) {
    Say("Could not store " + password.name + " in " + store.Where() +
        ", so it stays in the registry file " + RegistryLocation() + ": " + store.LastError());
}

void CredentialNotices::Say(const std::string& text) {
    // insert gives false for a text already said, so a repeated failure with the same error text
    // stays silent; a different error text is said again.
    if (!said_.insert(text).second) return;
    board_.AppendLine(kStatusLog, text);
    std::fprintf(stderr, "gleanwire: %s\n", text.c_str());
}

std::optional<std::string> LoadPassword(const PasswordKey& password, bool needed,
                                        const RegistryPassword& earlier, CredentialStore& store,
                                        CredentialNotices& notices) {
    if (auto stored = store.Lookup(password.credential)) return stored;
    // After a failed lookup, a non-empty LastError tells an unreadable store apart from one that
    // just has no such entry.
    const bool unreadable = !store.LastError().empty();
    auto text = ReadText(earlier.key, earlier.valueName, earlier.capacity);
    if (!text) {
        if (unreadable && needed) notices.NotRead(password, store);
        return std::nullopt;
    }
    std::string secret = earlier.decode != nullptr ? earlier.decode(*text) : *text;
    // The registry value is deleted only after the store has taken the secret, so a refusing store
    // never loses the password; it is returned either way.
    if (store.Store(password.credential, secret)) {
        DeleteValue(earlier.key, earlier.valueName);
    } else {
        notices.LeftInRegistry(password, store);
    }
    return secret;
}

bool StorePassword(const PasswordKey& password, const std::string& secret, CredentialStore& store,
                   CredentialNotices& notices) {
    if (store.Store(password.credential, secret)) return true;
    notices.NotStored(password, store);
    return false;
}

}  // namespace gw
