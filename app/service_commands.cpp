// gleanwire --show-api-key and --set-login USER: the control server's secrets from a shell.
// Nothing secret is printed but the key that was asked for; the password is read from standard
// input, so that it never shows in a process list.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "app/control_secrets.h"
#include "app/front_ends.h"

namespace gw {

int ShowApiKey() {
    if (!SettingsReadable()) return kExitNoSettings;
    const std::unique_ptr<CredentialStore> store = OpenCredentialStore();
    const Expected<std::string, std::string> key = ControlApiKey(*store);
    if (!key) {
        std::fprintf(stderr, "gleanwire: %s\n", key.error().c_str());
        return kExitNoSettings;
    }
    std::printf("API key: %s\n", key->c_str());
    return kExitDone;
}

int SetLogin(const std::string& user) {
    if (!SettingsReadable()) return kExitNoSettings;
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        std::fprintf(stderr, "gleanwire: no password on standard input (one line, not empty)\n");
        return kExitUsage;
    }
    const std::unique_ptr<CredentialStore> store = OpenCredentialStore();
    const Expected<void, std::string> set = SetControlLogin(*store, user, password);
    if (!set) {
        std::fprintf(stderr, "gleanwire: %s\n", set.error().c_str());
        return kExitNoSettings;
    }
    std::printf("Login stored for %s\n", user.c_str());
    return kExitDone;
}

}  // namespace gw
