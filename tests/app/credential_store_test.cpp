// The credential store: the private file, and the Secret Service when the test runs inside a
// session bus with a keyring (CTest runs it so under dbus-run-session with gnome-keyring).
#include <sys/stat.h>

#include <cstdlib>

#include "platform/credential_store.h"
#include "registry_fixture.h"

namespace gw::test {
namespace {

void ExpectStoreLookupRemove(CredentialStore& store) {
    EXPECT_FALSE(store.Lookup("server:news.example"));
    ASSERT_TRUE(store.Store("server:news.example", "first")) << store.LastError();
    ASSERT_TRUE(store.Store("server:news.example", "p\xe4ss w\x01rd\n")) << store.LastError();
    ASSERT_TRUE(store.Store("socks", "other")) << store.LastError();
    EXPECT_EQ(store.Lookup("server:news.example"), "p\xe4ss w\x01rd\n");
    EXPECT_TRUE(store.Remove("server:news.example"));
    EXPECT_FALSE(store.Lookup("server:news.example"));
    EXPECT_EQ(store.Lookup("socks"), "other");
    EXPECT_TRUE(store.Remove("never.stored"));
}

mode_t Mode(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(CredentialFile, StoresLooksUpAndRemovesInAPrivateFile) {
    TempDir dir;
    const auto path = dir / "private" / "credentials";
    auto store = OpenCredentialFile(path.string());
    ExpectStoreLookupRemove(*store);
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Mode(path.parent_path()), 0700u);
    EXPECT_EQ(ReadFile(path).find("other"), std::string::npos) << "not kept as clear text";
    EXPECT_EQ(OpenCredentialFile(path.string())->Lookup("socks"), "other");
}

TEST(CredentialFile, RefusesAFileOrDirectoryOthersMayRead) {
    TempDir dir;
    const auto path = dir / "private" / "credentials";
    auto store = OpenCredentialFile(path.string());
    ASSERT_TRUE(store->Store("socks", "secret"));
    ::chmod(path.c_str(), 0644);
    EXPECT_FALSE(store->Lookup("socks"));
    EXPECT_NE(store->LastError().find("may be read by others"), std::string::npos);
    EXPECT_FALSE(store->Store("socks", "again"));
    ::chmod(path.c_str(), 0600);
    ::chmod(path.parent_path().c_str(), 0755);
    EXPECT_FALSE(store->Lookup("socks"));
    ::chmod(path.parent_path().c_str(), 0700);
    EXPECT_EQ(store->Lookup("socks"), "secret");
}

TEST(CredentialFile, LivesBesideTheRegistryFile) {
    ScopedEnv registry("GLEANWIRE_REGISTRY", "/some/where/registry.db");
    EXPECT_EQ(CredentialFileLocation(), "/some/where/credentials");
}

TEST(CredentialFile, WithoutASessionBusTheFileIsUsed) {
    TempDir dir;
    const std::string registry = (dir / "registry.db").string();
    ScopedEnv registryEnv("GLEANWIRE_REGISTRY", registry.c_str());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EXPECT_EQ(OpenCredentialStore()->Where(), (dir / "credentials").string());
}

TEST(SecretService, StoresLooksUpAndRemovesThroughTheKeyring) {
    if (std::getenv("GW_EXPECT_SECRET_SERVICE") == nullptr) {
        GTEST_SKIP()
            << "runs under dbus-run-session with gnome-keyring (tests/app/with_keyring.sh)";
    }
    auto store = OpenSecretService();
    ASSERT_TRUE(store) << "no Secret Service answered on the session bus";
    EXPECT_EQ(OpenCredentialStore()->Where(), "Secret Service");
    ExpectStoreLookupRemove(*store);
}

}  // namespace
}  // namespace gw::test
