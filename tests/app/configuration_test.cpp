// Start-up loading against a registry file in a temporary directory: the defaults a first run
// writes, the one-time INI import, the web server's values, and the passwords of earlier
// versions moved into the credential store.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/configuration.h"
#include "app/servers.h"
#include "app/status_board.h"
#include "app_fixture.h"
#include "engine/engine_state.h"
#include "engine_api/process_engine.h"
#include "free_port.h"

namespace gw::test {
namespace {

class Configuration : public AppTest {
  protected:
    int Load() {
        return LoadConfiguration(
            {settings_, groups_, *credentials_, notices_, board_, view_, webServer_});
    }
    std::vector<std::string> Servers() const {
        std::vector<std::string> hosts;
        for (int i = 0; i < ServerCount(); ++i) {
            ServerEntry* entry = nullptr;
            DE_GetServer(i, &entry);
            hosts.push_back(entry->host + ":" + std::to_string(entry->port) + ":" + entry->user +
                            ":" + entry->password);
        }
        return hosts;
    }

    AppSettings settings_;
    ListingServer webServer_;
    SubscribedGroups groups_;
    std::unique_ptr<CredentialStore> credentials_ = Credentials();
};

// The stored form of a multi-string: each string and a NUL, then one more NUL when `ended`.
std::string Multi(std::initializer_list<std::string> strings, bool ended = true) {
    std::string bytes;
    for (const std::string& text : strings) bytes += text + '\0';
    if (ended) bytes += '\0';
    return bytes;
}

// The reply to one GET request, read to the end.
std::string Get(std::uint16_t port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char block[4096];
        ssize_t got;
        while ((got = ::recv(fd, block, sizeof block, 0)) > 0) reply.append(block, got);
    }
    ::close(fd);
    return reply;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// With no stored server list, the server comes from GLEANWIRE.INI; the status log expected below
// shows that import, then the firewall and user id step, then the group step.
TEST_F(Configuration, FirstRunWritesEveryDefaultAndNothingElse) {
    WriteFile("GLEANWIRE.INI", "[SERVERS]\nserver0=news.example.com\n");
    WriteFile("Groups.dat", "alt.binaries.test\n");

    EXPECT_GT(Load(), 0);

    EXPECT_EQ(Sorted(ValueNames(kModeKey)),
              Sorted({"AUTO", "MAXSPAMMER", "MAXFILESIZE", "MINFILESIZE", "DBASEPURGE", "DETAIL",
                      "AUTOSTART", "AUTOSTOP", "DIRECTORY", "Recycle", "MAXRECORDS",
                      "SAVEDESCRIPTIONS", "DOWNLOADPATH", "THREADS", "Groupsfile"}));
    // The largest 32-bit unsigned value. StoredValuesAreUsedAsTheyStand expects this stored value
    // to load as kNoLimit.
    EXPECT_EQ(Dword(kModeKey, "MAXFILESIZE"), 4294967295u);
    EXPECT_EQ(Dword(kModeKey, "DBASEPURGE"), 14u);
    EXPECT_EQ(Dword(kModeKey, "DIRECTORY"), 1u);
    EXPECT_EQ(Dword(kModeKey, "MAXRECORDS"), 400u);
    EXPECT_EQ(Dword(kModeKey, "SAVEDESCRIPTIONS"), 1u);
    EXPECT_EQ(Dword(kModeKey, "THREADS"), 3u);
    EXPECT_EQ(Text(kModeKey, "DOWNLOADPATH"), "./DOWNLOAD/");
    EXPECT_EQ(Text(kModeKey, "GROUPSFILE"), "./Groups.dat");
    EXPECT_EQ(Sorted(ValueNames(kPeekhallKey)), Sorted({"WEBENABLED", "WEBTHREADS", "WEBPORT"}));
    EXPECT_EQ(Dword(kPeekhallKey, "WEBPORT"), 80u);
    EXPECT_EQ(Dword(kPeekhallKey, "WEBTHREADS"), 1u);
    // The imported server gets port 119 and an empty user and password, so its rendering ends in
    // two colons.
    EXPECT_EQ(Servers(), std::vector<std::string>{"news.example.com:119::"});
    // Each server's own values live under a subkey of SERVERS named after its host.
    EXPECT_EQ(Dword("SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\news.example.com", "Port"), 119u);
    EXPECT_EQ(DE_GetMaxThreads(), 3);
    // The download path "./DOWNLOAD/" is created along with a DSC directory inside it.
    EXPECT_TRUE(std::filesystem::is_directory("DOWNLOAD/DSC"));
    EXPECT_EQ(view_.threadCounts, std::vector<std::string>{"3"});
    // The board holds status lines until DrainInto moves them into the view. Each expected line
    // starts with a space, and the three must appear in this order with nothing between them.
    board_.DrainInto(view_);
    EXPECT_EQ(
        std::vector<std::string>(view_.lists[kStatusLog].begin(), view_.lists[kStatusLog].end()),
        (std::vector<std::string>{" Installing Servers...",
                                  " Installing Firewall and Userid (if any)...",
                                  " Installing Groups..."}));
}

// A setting that is missing takes its row's default, in the registry only where the row says
// it is written back. The web server's further values are read only while it is enabled, so a
// second start with it enabled finds those missing.
class MissingSettings : public Configuration {
  protected:
    // For each table row of the phase in question, the server list row aside, this checks two
    // things. The value is present in the registry exactly when the row is kYes for write-back,
    // and a present value equals the row's numeric or text fallback.
    void ExpectDefaults(bool whenWebEnabled) {
        for (const SettingRow& row : kSettingTable) {
            if (row.onlyWhenWebEnabled != whenWebEnabled || row.id == Setting::kServerList)
                continue;
            SCOPED_TRACE(row.name);
            // Per-server rows are read from the subkey of a.example, the one server this fixture's
            // test stores.
            const std::string key = row.perServer ? std::string(row.key) + "\\a.example" : row.key;
            const std::vector<std::string> names = ValueNames(key.c_str());
            const bool stored = std::find(names.begin(), names.end(), row.name) != names.end();
            EXPECT_EQ(stored, row.writeBack == WriteBack::kYes);
            if (stored && row.type == SettingType::kDword) {
                EXPECT_EQ(Dword(key.c_str(), row.name), row.fallback);
            } else if (stored) {
                EXPECT_EQ(Text(key.c_str(), row.name), row.textFallback);
            }
            // Only rows mirrored in AppSettings give a member here; for the rest, only the
            // registry is checked.
            if (auto field = FieldOf(row.id)) {
                EXPECT_EQ(settings_.*field, row.fallback);
            }
        }
    }
};

// The first Load runs with the web server disabled, so only rows that do not depend on it are
// checked. The second Load enables it and checks the web-only rows, which the first start never
// read.
TEST_F(MissingSettings, TakeTheirDefaultsWrittenBackAsTheirRowsSay) {
    SetMulti(kServersKey, "Servers", Multi({"a.example"}));
    WriteFile("Groups.dat", "alt.one\n");
    EXPECT_GT(Load(), 0);
    ExpectDefaults(false);
    EXPECT_EQ(Servers(), std::vector<std::string>{"a.example:119::"});

    SetDword(kPeekhallKey, "WEBENABLED", 1);
    // A free port keeps the enabled web server from needing the default port 80.
    SetDword(kPeekhallKey, "WEBPORT", FreePort());
    // The engine's server and group lists and settings_ are emptied so the second Load starts from
    // the same state as the first.
    DE_FlushServers();
    DE_FlushGroups();
    settings_ = AppSettings();
    EXPECT_GT(Load(), 0);
    ExpectDefaults(true);
}

TEST_F(Configuration, StoredValuesAreUsedAsTheyStand) {
    SetMulti(kServersKey, "Servers", Multi({"a.example", "b.example"}));
    SetDword("SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\b.example", "Port", 563);
    // Only b.example gets per-server values. a.example has none, so it is expected to get the
    // defaults of level 0, 6 connections, enabled and pipeline 8.
    for (const auto& [name, value] :
         {std::pair{"Level", 2u}, {"Connections", 3u}, {"Enabled", 0u}, {"Pipeline", 1u}}) {
        SetDword("SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\b.example", name, value);
    }
    SetDword(kModeKey, "MAXFILESIZE", 4294967295u);
    SetDword(kModeKey, "THREADS", 5);
    // 10 is the top of the range for RETRIES (0 to 10, per the out-of-range message), so it is
    // kept.
    SetDword(kModeKey, "RETRIES", 10);
    SetDword(kModeKey, "PAUSEHOPELESS", 0);
    SetDword(kModeKey, "FULLVERIFY", 1);
    SetDword(kModeKey, "KEEPSETFILES", 1);
    // Stored paths use backslashes; the loaded settings are expected with forward slashes.
    SetText(kModeKey, "DOWNLOADPATH", ".\\Files\\");
    SetText(kModeKey, "UNPACKDIR", ".\\Unpacked\\");
    SetText(kModeKey, "PASSWORDFILE", "keys\\passwords.txt");
    SetText(kModeKey, "GROUPSFILE", "subs.txt");
    // Only the first word of each line is expected to count. The blank line is skipped and the
    // repeated alt.one is kept, giving three names.
    WriteFile("subs.txt", "alt.one trailing words\n\nalt.two\nalt.one\n");
    SetDword(kPeekhallKey, "WEBENABLED", 1);
    const std::uint16_t port = FreePort();
    SetDword(kPeekhallKey, "WEBPORT", port);
    // The entry that is not an address is dropped, leaving two addresses in their stored order.
    SetMulti(kPeekhallKey, "WEBACCESSLIST", Multi({"10.0.0.1", "no address", "10.0.0.2"}));
    // The file is placed under the download path "./Files/" so the web server can list it at
    // /alt.one/.
    std::filesystem::create_directories("Files/alt.one");
    WriteFile("Files/alt.one/picture.jpg", "jpeg");

    EXPECT_GT(Load(), 0);

    EXPECT_EQ(Servers(), (std::vector<std::string>{"a.example:119::", "b.example:563::"}));
    ServerEntry* main = nullptr;
    ServerEntry* backup = nullptr;
    ASSERT_EQ(DE_GetServer(0, &main) + DE_GetServer(1, &backup), 0);
    EXPECT_EQ(std::tuple(main->level, main->connections, main->enabled, main->pipeline),
              std::tuple(0u, 6u, true, 8u));
    EXPECT_EQ(std::tuple(backup->level, backup->connections, backup->enabled, backup->pipeline),
              std::tuple(2u, 3u, false, 1u));
    EXPECT_EQ(DE_GetMaxThreads(), 5);
    EXPECT_EQ(ProcessEngine()->state().transferRetries.load(), 10);
    EXPECT_EQ(settings_.pauseHopeless, 0u);
    EXPECT_EQ(std::tuple(settings_.fullVerify, settings_.keepSetFiles), std::tuple(1u, 1u));
    EXPECT_EQ(settings_.maxFileSize, kNoLimit);
    EXPECT_EQ(settings_.downloadPath, "./Files/");
    EXPECT_EQ(settings_.unpackDirectory, "./Unpacked/");
    EXPECT_EQ(settings_.passwordFile, "keys/passwords.txt");
    EXPECT_TRUE(std::filesystem::is_directory("Files/DSC"));
    EXPECT_EQ(groups_.names(), (std::vector<std::string>{"alt.one", "alt.two", "alt.one"}));
    EXPECT_EQ(settings_.webAccessList,
              (std::vector<std::uint32_t>{inet_addr("10.0.0.1"), inet_addr("10.0.0.2")}));
    // The test expects WEBACCESSENABLED to be written as 1 after loading this list.
    EXPECT_EQ(Dword(kPeekhallKey, "WEBACCESSENABLED"), 1u);
    ASSERT_TRUE(webServer_.server());
    EXPECT_EQ(webServer_.server()->Port(), port);
    EXPECT_NE(Get(port, "/alt.one/").find("picture.jpg"), std::string::npos)
        << "the download directory is served";
}

// Taken as they stand, these would leave no worker, start thousands of threads or listen on a
// port nobody asked for: each is reported once by name and replaced by its default, which is
// stored, so the next start is quiet.
TEST_F(Configuration, ValuesOutOfRangeAreReportedAndReplacedByTheirDefaults) {
    const char* serverKey = "SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\a.example";
    SetMulti(kServersKey, "Servers", Multi({"a.example"}));
    // 70000 is above the largest TCP port 65535.
    SetDword(serverKey, "Port", 70000);
    SetDword(serverKey, "Level", 10);
    SetDword(serverKey, "Connections", 0);
    SetDword(serverKey, "Pipeline", 0);
    WriteFile("Groups.dat", "alt.one\n");
    // The largest 32-bit value. Taken as they stand, this value and the later THREADS or
    // WEBTHREADS ones would start that many threads.
    SetDword(kModeKey, "THREADS", 4294967295u);
    SetDword(kModeKey, "RETRIES", 11);
    SetDword(kModeKey, "PAUSEHOPELESS", 2);
    SetDword(kModeKey, "FULLVERIFY", 2);
    SetDword(kModeKey, "KEEPSETFILES", 4294967295u);
    SetDword(kPeekhallKey, "WEBTHREADS", 3000);
    SetDword(kPeekhallKey, "WEBPORT", 70000);

    EXPECT_GT(Load(), 0);

    // The port is replaced by 119 both in use and in the server's subkey.
    EXPECT_EQ(Servers(), std::vector<std::string>{"a.example:119::"});
    EXPECT_EQ(Dword(serverKey, "Port"), 119u);
    ServerEntry* server = nullptr;
    ASSERT_EQ(DE_GetServer(0, &server), 0);
    EXPECT_EQ(server->pipeline, 8u);
    EXPECT_EQ(DE_GetMaxThreads(), 3);
    EXPECT_EQ(ProcessEngine()->state().transferRetries.load(), 3);
    EXPECT_EQ(settings_.pauseHopeless, 1u);
    EXPECT_EQ(std::tuple(settings_.fullVerify, settings_.keepSetFiles), std::tuple(0u, 0u));
    // Each replacement is written back, which is what keeps the next start from reporting it
    // again.
    EXPECT_EQ(Dword(kModeKey, "RETRIES"), 3u);
    EXPECT_EQ(Dword(kModeKey, "KEEPSETFILES"), 0u);
    EXPECT_EQ(settings_.webThreads, 1u);
    EXPECT_EQ(settings_.webPort, 80u);
    EXPECT_EQ(Dword(kModeKey, "THREADS"), 3u);
    EXPECT_EQ(Dword(kPeekhallKey, "WEBTHREADS"), 1u);
    EXPECT_EQ(Dword(kPeekhallKey, "WEBPORT"), 80u);
    board_.DrainInto(view_);
    const std::deque<std::string>& log = view_.lists[kStatusLog];
    // Each line has the form "NAME is value, outside low to high: default is used instead". For
    // example, RETRIES 11 is one above 10, so its default 3 is used. Counting each line to exactly
    // 1 also shows none is reported twice.
    for (const char* line : {"Port of server a.example is 70000, outside 1 to 65535: 119 is used "
                             "instead",
                             "THREADS is 4294967295, outside 0 to 6: 3 is used instead",
                             "RETRIES is 11, outside 0 to 10: 3 is used instead",
                             "PAUSEHOPELESS is 2, outside 0 to 1: 1 is used instead",
                             "FULLVERIFY is 2, outside 0 to 1: 0 is used instead",
                             "KEEPSETFILES is 4294967295, outside 0 to 1: 0 is used instead",
                             "WEBTHREADS is 3000, outside 1 to 256: 1 is used instead",
                             "WEBPORT is 70000, outside 1 to 65535: 80 is used instead",
                             "Level of server a.example is 10, outside 0 to 9: 0 is used instead",
                             "Connections of server a.example is 0, outside 1 to 6: 6 is used "
                             "instead",
                             "Pipeline of server a.example is 0, outside 1 to 64: 8 is used "
                             "instead"}) {
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;
    }
}

// A registry file that is not a registry: start-up runs on with the INI file's server and the
// defaults, and the status log says what was not read or stored, and why.
TEST_F(Configuration, ARegistryThatRefusesIsSaidInTheStatusLog) {
    WriteFile("GLEANWIRE.INI", "[SERVERS]\nserver0=news.example.com\n");
    WriteFile("Groups.dat", "alt.one\n");
    // registry_ is the registry file of the fixture; it is overwritten with text that is not in
    // registry form.
    WriteFile(registry_, "not a registry\n");

    EXPECT_GT(Load(), 0);

    // The INI server and the default of 400 records are still expected, so loading goes on without
    // the registry.
    EXPECT_EQ(Servers(), std::vector<std::string>{"news.example.com:119::"});
    EXPECT_EQ(settings_.maxRecords, 400u);
    // The refused file is left byte for byte as it was, not rewritten with defaults.
    EXPECT_EQ(ReadFile(registry_), "not a registry\n");
    board_.DrainInto(view_);
    const std::vector<std::string>& log = view_.everLogged[kStatusLog];
    const std::string why =
        " in the registry file " + registry_ + ": the registry file is corrupt or not a registry";
    // The server list cannot be stored and neither settings key can be opened; each is said once,
    // with the file and the same reason.
    for (const std::string& line :
         {"The server list was not stored" + why,
          "The registry key " + std::string(kModeKey) + " was not opened" + why,
          "The registry key " + std::string(kPeekhallKey) + " was not opened" + why}) {
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;
    }
}

TEST_F(Configuration, EnabledWebServerWithoutAccessListStoresAnEmptyOne) {
    SetMulti(kServersKey, "Servers", Multi({"a.example"}));
    WriteFile("Groups.dat", "alt.one\n");
    SetDword(kPeekhallKey, "WEBENABLED", 1);
    SetDword(kPeekhallKey, "WEBPORT", FreePort());
    EXPECT_GT(Load(), 0);
    HKEY key = nullptr;
    ASSERT_EQ(OpenRegistryKey(HKEY_LOCAL_MACHINE, kPeekhallKey, &key), 0);
    // size goes in as the capacity of data and comes back as the stored length. The expected 0
    // shows the value exists but holds no bytes.
    std::uint32_t size = 100;
    char data[100];
    EXPECT_EQ(QueryRegistryValue(key, "WEBACCESSLIST", nullptr, data, &size), 0);
    EXPECT_EQ(size, 0u);
    CloseRegistryKey(key);
}

TEST_F(Configuration, WithoutServersLoadingStopsAfterAskingForOne) {
    // Multi({}) is one NUL, a stored list with no servers. Unlike an absent list, it is expected
    // not to trigger the INI import.
    SetMulti(kServersKey, "Servers", Multi({}));
    WriteFile("GLEANWIRE.INI", "[SERVERS]\nserver0=never.example\n");

    EXPECT_EQ(Load(), -1);

    EXPECT_EQ(ServerCount(), 0) << "a stored empty list does not look at the INI file";
    // Loading stops with one message, a request for the SERVERS dialog and -1, before any setting
    // is written.
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].first, " Need at Least one Server in INI file ");
    EXPECT_EQ(view_.dialogs, std::vector<std::string>{"SERVERS"});
    EXPECT_FALSE(Dword(kModeKey, "THREADS")) << "no setting is loaded";
}

TEST_F(Configuration, WithoutGroupsTheUserIsAskedForOne) {
    SetMulti(kServersKey, "Servers", Multi({"a.example"}));
    // No Groups.dat is written, so no group is found and Load returns -1 after asking for the
    // GROUPS dialog.
    EXPECT_EQ(Load(), -1);
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].first, " Need at Least one Group in INI file ");
    EXPECT_EQ(view_.dialogs, std::vector<std::string>{"GROUPS"});
    EXPECT_FALSE(Dword(kPeekhallKey, "WEBPORT")) << "the web server is not loaded";
}

constexpr const char* kOldPass = "czNjcjN0AA==";  // "s3cr3t" and a zero byte, as stored before

// Only the permission bits. info is zero-initialised, so a path that stat cannot read gives 0.
mode_t Mode(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

constexpr const char* kOldServerKey = "SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\a.example";

// The passwords of an earlier version, in a registry in a directory others may read (as a
// service has it) and in a file that version left readable to all.
class OldPasswords : public Configuration {
  protected:
    // The directory is opened to others before anything is written. The registry file is then set
    // to 0644 after the values are stored, so loading starts from a file readable by all.
    void StoreOldPasswords() {
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
        SetMulti(kServersKey, "Servers", Multi({"a.example"}));
        SetText(kOldServerKey, "Userid", "reader");
        SetText(kOldServerKey, "Pass", kOldPass);
        SetText(kModeKey, "PASSWD", "socks-secret");
        ASSERT_EQ(::chmod(registry_.c_str(), 0644), 0);
        WriteFile("Groups.dat", "alt.one\n");
    }

    // The passwords are in use and in `store`, and the registry holds no trace of them.
    void ExpectMovedInto(CredentialStore& store) {
        // The user from the registry and the password taken from its stored form are both in use
        // for a.example.
        EXPECT_EQ(Servers(), std::vector<std::string>{"a.example:119:reader:s3cr3t"});
        EXPECT_EQ(settings_.socksPassword, "socks-secret");
        EXPECT_EQ(store.Lookup(ServerCredential("a.example")), "s3cr3t");
        EXPECT_EQ(store.Lookup(kSocksCredential), "socks-secret");
        EXPECT_FALSE(Text(kOldServerKey, "Pass"));
        EXPECT_FALSE(Text(kModeKey, "PASSWD"));
        // The raw file bytes are searched, so a deleted value whose bytes were still left in the
        // file would also fail the test.
        const std::string registryBytes = ReadFile(registry_);
        EXPECT_EQ(registryBytes.find(kOldPass), std::string::npos) << "no trace in the file";
        EXPECT_EQ(registryBytes.find("socks-secret"), std::string::npos);
        // Loading is expected to leave the registry file readable by its owner only.
        EXPECT_EQ(Mode(registry_), 0600u);
        board_.DrainInto(view_);
        // A move that went as it should reports no failure of any kind.
        for (const std::string& line : view_.everLogged[kStatusLog]) {
            EXPECT_FALSE(line.starts_with("Could not")) << line;
        }
    }
};

TEST_F(OldPasswords, MoveIntoThePrivateCredentialFile) {
    StoreOldPasswords();
    EXPECT_GT(Load(), 0);
    ExpectMovedInto(*credentials_);
    // The password is expected in the credential file, but not as clear text.
    EXPECT_EQ(ReadFile(CredentialFileLocation()).find("s3cr3t"), std::string::npos)
        << "not kept as clear text";
    EXPECT_EQ(Mode(CredentialFileLocation()), 0600u);
    // The credential file is 0600 inside a directory of mode 0700.
    EXPECT_EQ(Mode(std::filesystem::path(CredentialFileLocation()).parent_path()), 0700u);
}

TEST_F(OldPasswords, MoveIntoTheSecretServiceWhenOneAnswers) {
    // Runs only where GW_EXPECT_SECRET_SERVICE is set; elsewhere it is skipped.
    if (std::getenv("GW_EXPECT_SECRET_SERVICE") == nullptr) {
        GTEST_SKIP() << "runs under dbus-run-session with gnome-keyring (with_keyring.sh)";
    }
    // Replaces the fixture's store before Load, so Load uses the store OpenCredentialStore picks.
    credentials_ = OpenCredentialStore();
    ASSERT_EQ(credentials_->Where(), "the Secret Service");
    StoreOldPasswords();
    EXPECT_GT(Load(), 0);
    // A fresh handle to the Secret Service is checked, so the values must have reached the
    // service, not just the handle Load used.
    ExpectMovedInto(*OpenSecretService());
    EXPECT_FALSE(std::filesystem::exists(CredentialFileLocation()));
}

// No safe store to be had (its directory was opened to others): each password the store cannot
// give or take is named once, with the place and the reason; what an earlier version stored
// stays where it was rather than being lost.
TEST_F(Configuration, PasswordsTheStoreRefusesAreSaidOnceWithPlaceAndReason) {
    const std::string file = CredentialFileLocation();
    const std::string secrets = std::filesystem::path(file).parent_path().string();
    std::filesystem::create_directory(secrets);
    // A credential directory of mode 0755 makes the store refuse every read and write, each with
    // the reason in `why`.
    ASSERT_EQ(::chmod(secrets.c_str(), 0755), 0);
    const std::string why = ": its directory " + secrets +
                            " may be read by others (mode 0755); allow its owner only: chmod 700 " +
                            secrets;
    // old.example has a password in the registry, which the store cannot take. new.example has a
    // user but no registry password, so its password must be read from the store.
    // anonymous.example has neither, and the SOCKS password is in the registry.
    const std::string oldKey = std::string(kServersKey) + "\\old.example";
    const std::string newKey = std::string(kServersKey) + "\\new.example";
    SetMulti(kServersKey, "Servers", Multi({"old.example", "new.example", "anonymous.example"}));
    SetText(oldKey.c_str(), "Userid", "reader");
    SetText(oldKey.c_str(), "Pass", kOldPass);
    SetText(newKey.c_str(), "Userid", "reader");
    SetText(kModeKey, "PASSWD", "socks-secret");
    WriteFile("Groups.dat", "alt.one\n");

    EXPECT_GT(Load(), 0);
    // old.example keeps its registry password in use. new.example's password is empty because the
    // store could not give it.
    EXPECT_EQ(Servers(),
              (std::vector<std::string>{"old.example:119:reader:s3cr3t",
                                        "new.example:119:reader:", "anonymous.example:119::"}));
    EXPECT_EQ(settings_.socksPassword, "socks-secret");
    // Both passwords an earlier version stored stay in the registry, since the store refused them.
    EXPECT_EQ(Text(oldKey.c_str(), "Pass"), kOldPass);
    EXPECT_EQ(Text(kModeKey, "PASSWD"), "socks-secret");

    // A password typed into the server dialog; every change of the list saves it again.
    DE_AddServer("typed.example", "reader", "typed", 0);
    // Two saves, yet the expected log below names old.example and typed.example once each for
    // saving, so a repeated failure is not said again.
    for (int save = 0; save < 2; ++save) EXPECT_TRUE(SaveServers(*credentials_, notices_));

    board_.DrainInto(view_);
    std::vector<std::string> said;
    for (const std::string& line : view_.everLogged[kStatusLog]) {
        if (line.starts_with("Could not")) said.push_back(line);
    }
    const std::string stays = ", so it stays in the registry file " + registry_;
    const std::string thisRun = ", so it is used only until the program ends";
    // The first three lines come from loading, in list order, and end "stays". The last two come
    // from saving and end "only until the program ends". anonymous.example has no user and is
    // never named, and new.example has no password to store.
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Could not store the password for old.example in " + file + stays + why,
                        "Could not read the password for new.example from " + file + why,
                        "Could not store the SOCKS password in " + file + stays + why,
                        "Could not store the password for old.example in " + file + thisRun + why,
                        "Could not store the password for typed.example in " + file + thisRun + why,
                    }));
    // The messages name hosts and places but carry no password text.
    for (const std::string& line : said) {
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos);
        EXPECT_EQ(line.find("typed:"), std::string::npos);
    }
}

TEST_F(Configuration, OverlongRegistryTextsNeverOverrunTheirBuffers) {
    SetMulti(kServersKey, "Servers", Multi({"a.example"}));
    WriteFile("Groups.dat", "alt.one\n");
    SetText(kModeKey, "SOCKS", std::string(1024, 's'));
    SetText(kModeKey, "SOCKSID", std::string(5000, 'i'));
    SetDword(kPeekhallKey, "WEBENABLED", 1);
    SetDword(kPeekhallKey, "WEBPORT", FreePort());
    // No final empty string: the walk ends at the data's end.
    SetMulti(kPeekhallKey, "WEBACCESSLIST", Multi({"10.0.0.7", "10.0.0.8"}, false).substr(0, 17));

    EXPECT_GT(Load(), 0);

    // The 1024-byte SOCKS text is read whole; the 5000-byte SOCKSID is expected to be left unset
    // instead.
    EXPECT_EQ(settings_.socks, std::string(1024, 's'));
    EXPECT_FALSE(settings_.socksId) << "a text longer than its buffer is unreadable";
    EXPECT_EQ(settings_.webAccessList,
              (std::vector<std::uint32_t>{inet_addr("10.0.0.7"), inet_addr("10.0.0.8")}));
}

TEST(IniImport, ReadsKeysUpToTheFirstGapAndSplitsTheTokens) {
    TempDir dir;
    const auto ini = dir / "GLEANWIRE.INI";
    // Only the [Servers] section counts; the test also expects it to match the [SERVERS] spelling
    // used elsewhere. Spaces around '=' are allowed. The host and user are split at a comma or
    // space, and the password keeps its commas. server1 is commented out. server3 is missing, so
    // reading stops and server4 is not read.
    WriteFile(ini,
              "[other]\nserver0=wrong.example\n"
              "[Servers]\n"
              "server0 = first.example, reader pass,with,commas\n"
              "server1=;commented.example\n"
              "server2=third.example\n"
              "server4=after.gap.example\n");
    const std::vector<ImportedServer> servers = ReadIniServers(ini.string());
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].host, "first.example");
    EXPECT_EQ(servers[0].user, "reader");
    EXPECT_EQ(servers[0].password, "pass,with,commas");
    EXPECT_EQ(servers[1].host, "third.example");
    EXPECT_EQ(servers[1].user, "");
}

TEST_F(Configuration, IniImportIsSavedAsTheStoredList) {
    // There is no server1, so reading stops before server2 and only a.example is imported.
    WriteFile("GLEANWIRE.INI", "[SERVERS]\nserver0=a.example user pw\nserver2=c.example\n");
    WriteFile("Groups.dat", "alt.one\n");
    EXPECT_GT(Load(), 0);
    EXPECT_EQ(Servers(), std::vector<std::string>{"a.example:119:user:pw"});
    // The imported password goes to the credential store, and only the user id is written to the
    // registry.
    EXPECT_EQ(credentials_->Lookup(ServerCredential("a.example")), "pw");
    EXPECT_EQ(Text("SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\a.example", "Userid"), "user");
}

TEST_F(Configuration, ServerListTooLongForItsStoredFormIsNotWritten) {
    SetMulti(kServersKey, "Servers", Multi({"a.example"}));
    // Thirty long host names make the list too long for its stored form, so SaveServers returns
    // false and writes nothing.
    for (int i = 0; i < 30; ++i) {
        DE_AddServer(("server-number-" + std::to_string(i) + ".example").c_str(), "", "", 119);
    }
    EXPECT_FALSE(SaveServers(*credentials_, notices_));
    // The engine list is emptied so the next Load shows only what the registry holds.
    DE_FlushServers();
    WriteFile("Groups.dat", "alt.one\n");
    EXPECT_GT(Load(), 0);
    EXPECT_EQ(Servers(), std::vector<std::string>{"a.example:119::"}) << "the stored list stays";
}

}  // namespace
}  // namespace gw::test
