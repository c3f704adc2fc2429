/*
 * Keeps the control server's API key and login hash in the credential store and puts together the
 * options the server starts with. ControlOptionsFor calls ControlApiKey first, so a missing key is
 * created and stored on the first start and read back on later ones. SetControlLogin checks its
 * input before it writes anything, then stores the password's hash in the credential store and the
 * user name in the registry through StoreControlUser. Failures come back as text for the user, and
 * the store's own text says where and why it failed.
 */
#include "app/control_secrets.h"

#include "control/password_hash.h"

namespace gw {
namespace {

// Builds the message for a failed Store from the store's location and its last error, so every
// caller reports the same way.
std::string NotStored(CredentialStore& store, const char* what) {
    return std::string(what) + " could not be stored in " + store.Where() + ": " +
           store.LastError();
}

// Shown by the page and sent in a form field: one word, nothing that needs escaping in a log.
bool UserNameUsable(const std::string& user) {
    if (user.empty()) return false;
    for (const char c : user) {
        const auto byte = static_cast<unsigned char>(c);
        // A byte of 32 or less covers space, tab and every other control character, and 127 is
        // DEL, so "ann smith" is refused at the space. Bytes above 127 pass, which lets multi-byte
        // UTF-8 names through.
        if (byte <= 32 || byte == 127) return false;
    }
    return true;
}

}  // namespace

Expected<std::string, std::string> ControlApiKey(CredentialStore& store) {
    // A stored but empty key counts as missing and is replaced by a new one.
    if (std::optional<std::string> key = store.Lookup(kApiKeyCredential); key && !key->empty()) {
        return *key;
    }
    const std::string key = control::NewApiKey();
    // An empty result from NewApiKey means no key was made, and nothing is stored then.
    if (key.empty()) return Failure(std::string("no API key: the random source failed"));
    if (!store.Store(kApiKeyCredential, key)) return Failure(NotStored(store, "The API key"));
    return key;
}

Expected<void, std::string> SetControlLogin(CredentialStore& store, const std::string& user,
                                            const std::string& password) {
    // Both checks come before hashing and storing, so refused input leaves the credential store
    // and the registry as they were.
    if (password.empty()) return Failure(std::string("the password is empty"));
    if (!UserNameUsable(user)) {
        return Failure(std::string("the user name must be one word of printable characters"));
    }
    const std::string hash = control::HashPassword(password);
    if (hash.empty()) return Failure(std::string("the password could not be hashed"));
    if (!store.Store(kLoginCredential, hash)) return Failure(NotStored(store, "The login"));
    std::string error;
    // The hash is already in the credential store at this point; only the user name's write can
    // still fail.
    if (!StoreControlUser(user, &error)) return Failure(error);
    return {};
}

std::optional<std::string> ControlLoginHash(CredentialStore& store) {
    return store.Lookup(kLoginCredential);
}

Expected<control::ControlOptions, std::string> ControlOptionsFor(const ControlSettings& settings,
                                                                 CredentialStore& store) {
    Expected<std::string, std::string> key = ControlApiKey(store);
    // Without a key there are no options at all, so the control server cannot start keyless.
    if (!key) return Failure(key.error());
    control::ControlOptions options;
    options.address = settings.address;
    options.port = settings.port;
    options.maxUpload = settings.maxUpload;
    options.accessEnabled = settings.accessEnabled;
    options.accessList = settings.accessList;
    options.apiKey = std::move(*key);
    // A user without a stored hash could never log in: the page then has no login at all.
    if (std::optional<std::string> hash = ControlLoginHash(store); hash && !settings.user.empty()) {
        options.loginUser = settings.user;
        options.loginHash = std::move(*hash);
    }
    // The version is fixed at build time.
    options.version = GLEANWIRE_VERSION;
    return options;
}

}  // namespace gw
