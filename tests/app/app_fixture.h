// A fresh working directory with a registry file and a credential file of its own (where the
// program keeps it beside that registry), and a status board with the password notices, for
// tests of the application logic; the engine's lists are emptied afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/passwords.h"
#include "app/settings.h"
#include "app/status_board.h"
#include "engine/engine.h"
#include "platform/credential_store.h"
#include "recording_view.h"
#include "regconfig/regconfig.h"
#include "registry_fixture.h"
#include "test_engine.h"

namespace gw::test {

class AppTest : public ::testing::Test {
  protected:
    std::unique_ptr<CredentialStore> Credentials() const {
        return OpenCredentialFile(CredentialFileLocation());
    }

    static void SetDword(const char* key, const char* name, std::uint32_t value) {
        RegConfig(key, HKEY_LOCAL_MACHINE, 1).Long(name, value);
    }
    static void SetText(const char* key, const char* name, const std::string& text) {
        RegConfig(key, HKEY_LOCAL_MACHINE, 1).String(name, text.c_str());
    }
    static void SetMulti(const char* key, const char* name, const std::string& bytes) {
        RegConfig(key, HKEY_LOCAL_MACHINE, 1)
            .MultiString(name, bytes.data(), static_cast<int>(bytes.size()));
    }
    static std::optional<std::uint32_t> Dword(const char* key, const char* name) {
        try {
            std::uint32_t value = 0;
            RegConfig(key, HKEY_LOCAL_MACHINE, 0).Long(name, &value);
            return value;
        } catch (int) {
            return std::nullopt;
        }
    }
    static std::optional<std::string> Text(const char* key, const char* name) {
        try {
            char buffer[2048];
            int size = sizeof buffer;
            RegConfig(key, HKEY_LOCAL_MACHINE, 0).String(name, buffer, &size);
            return std::string(buffer, static_cast<size_t>(size));
        } catch (int) {
            return std::nullopt;
        }
    }
    // The names of the values of a key, sorted.
    static std::vector<std::string> ValueNames(const char* key);

    TempDir dir_;
    ScopedWorkingDir cwd_{dir_.path()};
    std::string registry_ = (dir_ / "registry.db").string();
    ScopedEnv registryEnv_{"GLEANWIRE_REGISTRY", registry_.c_str()};
    RecordingView view_;
    StatusBoard board_;
    CredentialNotices notices_{board_};
    // Last: its workers end before anything they report to.
    TestEngine engine_;
};

inline std::vector<std::string> AppTest::ValueNames(const char* key) {
    HKEY handle = nullptr;
    std::vector<std::string> names;
    if (OpenRegistryKey(HKEY_LOCAL_MACHINE, key, &handle) != 0) return names;
    std::vector<RegistryValue> values;
    ListRegistryValues(handle, &values);
    CloseRegistryKey(handle);
    for (const RegistryValue& value : values) names.push_back(value.name);
    return names;
}

}  // namespace gw::test
