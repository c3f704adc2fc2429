// The control server's secrets in the credential store: the API key ("control:apikey"), made
// at first use, and the salted hash of the page's login password ("control:login"). Never
// logged; the key is shown only when asked for (--show-api-key, the window's dialog).
//
// Plain functions over a store used by one thread at a time.
#pragma once

#include <optional>
#include <string>

#include "app/control_settings.h"
#include "control/control_options.h"
#include "platform/credential_store.h"
#include "platform/expected.h"

namespace gw {

inline constexpr const char* kApiKeyCredential = "control:apikey";
inline constexpr const char* kLoginCredential = "control:login";

// The stored key, or a new one stored now; the error names the store and why.
Expected<std::string, std::string> ControlApiKey(CredentialStore& store);

// Stores the user name and the password's hash; the error is for the user. An empty password is
// refused.
Expected<void, std::string> SetControlLogin(CredentialStore& store, const std::string& user,
                                            const std::string& password);

// The stored hash of the login password; none when no login was set.
std::optional<std::string> ControlLoginHash(CredentialStore& store);

// What the control server starts with: the settings, the API key (made when missing) and the
// login; the error says why there is no key.
Expected<control::ControlOptions, std::string> ControlOptionsFor(const ControlSettings& settings,
                                                                 CredentialStore& store);

}  // namespace gw
