// The credential store: the private file, and the Secret Service when the test runs inside a
// session bus with a keyring (CTest runs it so under dbus-run-session with gnome-keyring).
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <regex>

#include "platform/credential_store.h"
#include "registry_fixture.h"

namespace gw::test {
namespace {

// Shared by the credential file and the Secret Service tests. A second Store under a name replaces
// the first, and removing one name leaves the other.
void ExpectStoreLookupRemove(CredentialStore& store) {
    EXPECT_FALSE(store.Lookup("server:news.example"));
    ASSERT_TRUE(store.Store("server:news.example", "first")) << store.LastError();
    // A password with a non-ASCII byte, a control byte, a space and a newline must come back byte
    // for byte.
    ASSERT_TRUE(store.Store("server:news.example", "p\xe4ss w\x01rd\n")) << store.LastError();
    ASSERT_TRUE(store.Store("socks", "other")) << store.LastError();
    EXPECT_EQ(store.Lookup("server:news.example"), "p\xe4ss w\x01rd\n");
    EXPECT_TRUE(store.Remove("server:news.example"));
    EXPECT_FALSE(store.Lookup("server:news.example"));
    EXPECT_EQ(store.Lookup("socks"), "other");
    // Removing a name that was never stored still reports success.
    EXPECT_TRUE(store.Remove("never.stored"));
}

// Only the permission bits; a path stat cannot read gives 0.
mode_t Mode(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(CredentialFile, StoresLooksUpAndRemovesInAPrivateFile) {
    TempDir dir;
    const auto path = dir / "private" / "credentials";
    // Neither the file nor its directory "private" exists yet; storing is expected to create both,
    // with the modes checked below.
    auto store = OpenCredentialFile(path.string());
    ExpectStoreLookupRemove(*store);
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Mode(path.parent_path()), 0700u);
    EXPECT_EQ(ReadFile(path).find("other"), std::string::npos) << "not kept as clear text";
    // A second store opened on the same path reads what the first wrote.
    EXPECT_EQ(OpenCredentialFile(path.string())->Lookup("socks"), "other");
}

// What others could read, or what is not a credential file, is neither used nor rewritten: the
// reason says why and how to mend it, and a mended file is used again.
TEST(CredentialFile, UnusableFilesAreRefusedWithTheirReasonAndKept) {
    struct Case {
        const char* label;
        std::function<void(const std::filesystem::path& file)> spoil;
        std::function<void(const std::filesystem::path& file)> mend;
        std::string reason;  // "FILE" and "DIR" stand for the paths
    };
    // Returns a step that sets `mode` on the file, or on its parent when `directory` is true, for
    // use as a case's spoil or mend.
    const auto chmodTo = [](mode_t mode, bool directory) {
        return [=](const std::filesystem::path& file) {
            ::chmod((directory ? file.parent_path() : file).c_str(), mode);
        };
    };
    const std::string entries = "server:a.example\t7077\nsocks\t7365637265740a\n";
    const Case cases[] = {
        {"damaged", [&](auto& file) { WriteFile(file, entries + "socks 736563\n"); },
         [&](auto& file) { WriteFile(file, entries); },
         "it is damaged: line 3 is not a name, a tab and hex digits"},
        {"a directory in its place",
         [](auto& file) {
             std::filesystem::remove(file);
             std::filesystem::create_directory(file);
         },
         [&](auto& file) {
             std::filesystem::remove(file);
             WriteFile(file, entries);
             ::chmod(file.c_str(), 0600);
         },
         "it is a directory, not a file"},
        {"a file others may read", chmodTo(0644, false), chmodTo(0600, false),
         "it may be read by others (mode 0644); allow its owner only: chmod 600 FILE"},
        {"a directory others may read", chmodTo(0755, true), chmodTo(0700, true),
         "its directory DIR may be read by others (mode 0755); allow its owner only: chmod 700 "
         "DIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const auto file = dir / "secrets" / "credentials";
        // The store writes two entries before each case spoils the file.
        auto store = OpenCredentialFile(file.string());
        ASSERT_TRUE(store->Store("socks", "secret\n"));
        ASSERT_TRUE(store->Store("server:a.example", "pw"));
        c.spoil(file);
        // For the directory case, nothing regular is there to compare, so the empty string stands
        // for the content.
        const std::string before = std::filesystem::is_regular_file(file) ? ReadFile(file) : "";
        std::string reason = std::regex_replace(c.reason, std::regex("FILE"), file.string());
        reason = std::regex_replace(reason, std::regex("DIR"), file.parent_path().string());

        // Lookup, Store and Remove all fail, LastError gives the case's reason with the paths
        // filled in, and the content stays as it was.
        EXPECT_FALSE(store->Lookup("socks"));
        EXPECT_EQ(store->LastError(), reason);
        EXPECT_FALSE(store->Store("socks", "new"));
        EXPECT_FALSE(store->Remove("socks"));
        EXPECT_EQ(std::filesystem::is_regular_file(file) ? ReadFile(file) : "", before);

        // The same store object works again once its file is mended, and LastError is cleared.
        c.mend(file);
        EXPECT_EQ(store->Lookup("socks"), "secret\n");
        EXPECT_EQ(store->LastError(), "");
    }
}

TEST(CredentialFile, LivesInADirectoryOfItsOwnBesideTheRegistryFile) {
    ScopedEnv registry("GLEANWIRE_REGISTRY", "/some/where/registry.db");
    // The credential file goes in a "secrets" directory beside the registry file named by
    // GLEANWIRE_REGISTRY.
    EXPECT_EQ(CredentialFileLocation(), "/some/where/secrets/credentials");
}

// A registry in a directory others may read, as a service has it: the file an earlier version
// kept beside the registry is taken into the private directory, and new secrets go there too.
TEST(CredentialFile, WithoutASessionBusTheFileTakesOverItsFormerPlace) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string registry = (dir / "registry.db").string();
    ScopedEnv registryEnv("GLEANWIRE_REGISTRY", registry.c_str());
    // Unsetting the session bus address is expected to make OpenCredentialStore choose the private
    // file.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const auto former = dir / "credentials";
    WriteFile(former, "socks\t6f6c64\n");
    ASSERT_EQ(::chmod(former.c_str(), 0600), 0);

    auto store = OpenCredentialStore();
    EXPECT_EQ(store->Where(), (dir / "secrets" / "credentials").string());
    // The entry from the former file is read at the new place, and the former file is removed.
    EXPECT_EQ(store->Lookup("socks"), "old");
    EXPECT_FALSE(std::filesystem::exists(former));
    ASSERT_TRUE(store->Store("server:a.example", "pw"));
    EXPECT_EQ(Mode(store->Where()), 0600u);
    EXPECT_EQ(Mode(dir / "secrets"), 0700u);

    // A directory at the former place is neither moved nor touched, and the store keeps reading
    // its own file.
    std::filesystem::create_directory(former);
    EXPECT_EQ(OpenCredentialStore()->Lookup("server:a.example"), "pw")
        << "anything but a file at the former place is left alone";
}

TEST(SecretService, StoresLooksUpAndRemovesThroughTheKeyring) {
    if (std::getenv("GW_EXPECT_SECRET_SERVICE") == nullptr) {
        GTEST_SKIP()
            << "runs under dbus-run-session with gnome-keyring (tests/app/with_keyring.sh)";
    }
    // When a Secret Service answers, OpenCredentialStore is expected to choose it and report "the
    // Secret Service" as its place.
    auto store = OpenSecretService();
    ASSERT_TRUE(store) << "no Secret Service answered on the session bus";
    EXPECT_EQ(OpenCredentialStore()->Where(), "the Secret Service");
    ExpectStoreLookupRemove(*store);
}

}  // namespace
}  // namespace gw::test
