// The registry store on real SQLite files: keys, typed values, enumeration, where the file
// lives, files that are not registries, read-only files and concurrent writers.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "forked_child.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "registry_fixture.h"

namespace gw {
namespace {

using test::RegistryFileTest;

// An opened key, closed at the end of the scope.
class Key {
  public:
    // rc_ keeps the result of the open or create so a test can check a failure. key_ stays null on
    // failure, and the destructor still passes it to CloseRegistryKey.
    Key(HKEY parent, const char* path, bool create) {
        rc_ =
            create ? CreateRegistryKey(parent, path, &key_) : OpenRegistryKey(parent, path, &key_);
    }
    ~Key() { CloseRegistryKey(key_); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    int rc() const { return rc_; }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
    // rc_ has no default value; the constructor always assigns it.
    int rc_;
};

std::string Query(HKEY key, const char* name, std::uint32_t* type = nullptr) {
    std::uint32_t size = 0;
    if (QueryRegistryValue(key, name, nullptr, nullptr, &size) != ERROR_SUCCESS) return "<none>";
    std::string data(size, '\0');
    // type is filled only on this second call, and only when the caller passed somewhere to put
    // it.
    EXPECT_EQ(QueryRegistryValue(key, name, type, data.data(), &size), ERROR_SUCCESS);
    return data;
}

// Passes the string's length rather than a C string, so embedded NULs are stored too.
int Set(HKEY key, const char* name, std::uint32_t type, const std::string& data) {
    return SetRegistryValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size()));
}

// A failed listing shows up as a test failure rather than being returned.
std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    EXPECT_EQ(ListRegistrySubKeys(key, &names), ERROR_SUCCESS);
    return names;
}

// Path components match without regard to case. A key can be opened relative to an opened parent,
// and HKLM and HKCU hold separate trees.
TEST_F(RegistryFileTest, KeysOpenWhateverTheCaseAndRootsAreSeparate) {
    {
        Key missing(HKEY_LOCAL_MACHINE, "SOFTWARE\\GleanWire", false);
        // On failure the handle stays null.
        EXPECT_EQ(missing.rc(), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(missing.get(), nullptr);
    }
    Key created(HKEY_LOCAL_MACHINE, "SOFTWARE\\GleanWire\\Parameters\\MODE", true);
    ASSERT_EQ(created.rc(), ERROR_SUCCESS);
    ASSERT_EQ(Set(created.get(), "AUTO", REG_SZ, "on"), ERROR_SUCCESS);

    // The same path in other cases reaches the same key and sees the value set through created.
    Key sameKey(HKEY_LOCAL_MACHINE, "software\\GLEANWIRE\\parameters\\mode", false);
    ASSERT_EQ(sameKey.rc(), ERROR_SUCCESS);
    EXPECT_EQ(Query(sameKey.get(), "AUTO"), "on");

    Key software(HKEY_LOCAL_MACHINE, "Software", false);
    Key viaParent(software.get(), "gleanwire\\PARAMETERS\\Mode", false);
    ASSERT_EQ(viaParent.rc(), ERROR_SUCCESS);
    EXPECT_EQ(Query(viaParent.get(), "auto"), "on");
    // The subkey keeps the spelling it was created with, 'GleanWire', not the case of later opens.
    EXPECT_EQ(SubKeys(software.get()), std::vector<std::string>{"GleanWire"});

    // A temporary Key is enough: it is closed at the end of this statement.
    EXPECT_EQ(Key(HKEY_CURRENT_USER, "SOFTWARE\\GleanWire", false).rc(), ERROR_FILE_NOT_FOUND);
    Key user(HKEY_CURRENT_USER, "SOFTWARE\\GleanWire\\Parameters\\MODE", true);
    // The HKCU key was just created, so it has none of HKLM's values.
    EXPECT_EQ(Query(user.get(), "AUTO"), "<none>");
}

// Binary data with NULs, an empty list, the unnamed default value and a name full of SQL and
// pattern characters must all come back exactly as stored.
TEST_F(RegistryFileTest, ValuesComeBackByteForByteWithTheirType) {
    struct Case {
        const char* name;
        std::uint32_t type;
        std::string data;
    };
    const Case cases[] = {
        {"Text", REG_SZ, "./DOWNLOAD/"},
        {"Bytes", REG_BINARY, std::string("\0\xff\0\x01", 4)},
        {"Number", REG_DWORD, std::string("\x0e\0\0\0", 4)},
        {"List", REG_MULTI_SZ,
         std::string("10.0.0.1\0"
                     "10.0.0.2\0\0",
                     19)},
        {"Empty", REG_MULTI_SZ, ""},
        {"", REG_SZ, "default value"},
        {"a'b\";--%_", REG_SZ, "names are data, never SQL or patterns"},
    };
    Key key(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", true);
    for (const Case& c : cases) ASSERT_EQ(Set(key.get(), c.name, c.type, c.data), ERROR_SUCCESS);

    Key reopened(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t type = 0;
        EXPECT_EQ(Query(reopened.get(), c.name, &type), c.data);
        EXPECT_EQ(type, c.type);
        // An empty value cannot be given a buffer one byte short, so the size check skips it.
        if (c.data.empty()) continue;
        // With a buffer one byte short, the read must fail with ERROR_MORE_DATA and report the
        // size it needs.
        std::string small(c.data.size() - 1, '\0');
        std::uint32_t size = static_cast<std::uint32_t>(small.size());
        EXPECT_EQ(QueryRegistryValue(reopened.get(), c.name, nullptr, small.data(), &size),
                  ERROR_MORE_DATA);
        EXPECT_EQ(size, c.data.size());
    }
    // Under SQL LIKE, '%' would match the stored name's trailing '_'. Finding nothing shows that
    // names are compared as plain text.
    EXPECT_EQ(Query(reopened.get(), "a'b\";--%"), "<none>");
    std::vector<RegistryValue> values;
    ASSERT_EQ(ListRegistryValues(reopened.get(), &values), ERROR_SUCCESS);
    // Every case, the unnamed value included, is listed exactly once.
    EXPECT_EQ(values.size(), std::size(cases));
}

TEST_F(RegistryFileTest, ReplacingAValueKeepsTheNameItWasCreatedWith) {
    Key key(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", true);
    ASSERT_EQ(Set(key.get(), "Groupsfile", REG_SZ, "./Groups.dat"), ERROR_SUCCESS);
    // Setting the name in another case replaces the data and type. The first spelling is kept, and
    // no second value appears.
    ASSERT_EQ(Set(key.get(), "GROUPSFILE", REG_BINARY, "xy"), ERROR_SUCCESS);
    std::vector<RegistryValue> values;
    ASSERT_EQ(ListRegistryValues(key.get(), &values), ERROR_SUCCESS);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Groupsfile");
    EXPECT_EQ(values[0].type, REG_BINARY);
    EXPECT_EQ(std::string(values[0].data.begin(), values[0].data.end()), "xy");
}

TEST_F(RegistryFileTest, DeleteReportsAMissingValue) {
    Key key(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", true);
    // Deleting a missing value reports ERROR_FILE_NOT_FOUND rather than succeeding.
    EXPECT_EQ(DeleteRegistryValue(key.get(), "Pass"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(Set(key.get(), "Pass", REG_SZ, "c2VjcmV0AA=="), ERROR_SUCCESS);
    // Delete finds the name without regard to case.
    EXPECT_EQ(DeleteRegistryValue(key.get(), "PASS"), ERROR_SUCCESS);
    EXPECT_EQ(Query(key.get(), "Pass"), "<none>");
}

// Enumeration by index follows case-insensitive name order, not the order of creation.
TEST_F(RegistryFileTest, SubKeysEnumerateInNameOrderThenRunOut) {
    Key servers(HKEY_LOCAL_MACHINE, "SOFTWARE\\SERVERS", true);
    for (const char* host : {"beta.example", "Alpha.example", "GAMMA.example"}) {
        // Each handle is closed at once; creating the key is enough to keep it.
        ASSERT_EQ(Key(servers.get(), host, true).rc(), ERROR_SUCCESS);
    }
    const std::vector<std::string> expected{"Alpha.example", "beta.example", "GAMMA.example"};
    for (std::uint32_t i = 0; i < expected.size(); ++i) {
        char name[64];
        std::uint32_t size = sizeof(name);
        FILETIME written{};
        ASSERT_EQ(EnumRegistrySubKey(servers.get(), i, name, &size, &written), ERROR_SUCCESS);
        EXPECT_EQ(name, expected[i]);
        // size comes back as the name's length, without the NUL.
        EXPECT_EQ(size, expected[i].size());
        // Later than 2020-01-01 in 100 ns ticks since 1601.
        EXPECT_GT((std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime,
                  132223104000000000u);
    }
    // 'Alpha.example' has 13 characters, so 13 bytes leave no room for its NUL and the call
    // reports ERROR_MORE_DATA. A null FILETIME is accepted.
    char tiny[13];
    std::uint32_t tinySize = sizeof(tiny);
    EXPECT_EQ(EnumRegistrySubKey(servers.get(), 0, tiny, &tinySize, nullptr), ERROR_MORE_DATA);
    char name[64];
    std::uint32_t size = sizeof(name);
    // Index 3 is one past the three subkeys, which ends an enumeration loop.
    EXPECT_EQ(EnumRegistrySubKey(servers.get(), 3, name, &size, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryFileTest, RootsAndNullAreNoOpenKey) {
    std::uint32_t size = 0;
    // A root is a place to open keys from, not an open key: queries and sets on it fail just as
    // they do on null.
    for (HKEY key : {HKEY{nullptr}, HKEY_LOCAL_MACHINE}) {
        EXPECT_EQ(QueryRegistryValue(key, "X", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
        EXPECT_EQ(Set(key, "X", REG_SZ, "x"), ERROR_INVALID_HANDLE);
    }
    HKEY child = nullptr;
    // A null parent has no tree to open from.
    EXPECT_EQ(OpenRegistryKey(nullptr, "X", &child), ERROR_INVALID_HANDLE);
}

// Masks the result to permission bits, so it compares directly with 0700 or 0600.
mode_t Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// A named file is used as given. Otherwise an absolute XDG_CONFIG_HOME, or else HOME/.config, gets
// a gleanwire directory holding registry.db.
TEST(RegistryLocation, FollowsTheEnvironmentAndMakesAPrivateDirectory) {
    struct Case {
        const char* label;
        const char* named;   // GLEANWIRE_REGISTRY, relative to the temporary directory
        const char* config;  // XDG_CONFIG_HOME; relative values stay relative
        bool configInTemp;
        const char* expected;
    };
    const Case cases[] = {
        {"named file", "custom.db", nullptr, false, "custom.db"},
        {"config home", nullptr, "xdg", true, "xdg/gleanwire/registry.db"},
        {"home", nullptr, nullptr, false, "home/.config/gleanwire/registry.db"},
        {"relative config home ignored", nullptr, "relative", false,
         "home/.config/gleanwire/registry.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        const std::string named = c.named ? (dir / c.named).string() : "";
        // Only the config home case is placed in the temporary directory; the relative one is
        // passed as it stands.
        const std::string config = c.config && c.configInTemp ? (dir / c.config).string()
                                   : c.config                 ? c.config
                                                              : "";
        const std::string home = (dir / "home").string();
        test::ScopedEnv registry("GLEANWIRE_REGISTRY", c.named ? named.c_str() : nullptr);
        test::ScopedEnv xdg("XDG_CONFIG_HOME", c.config ? config.c_str() : nullptr);
        test::ScopedEnv homeEnv("HOME", home.c_str());

        const std::filesystem::path expected = dir / c.expected;
        EXPECT_EQ(RegistryLocation(), expected.string());
        // Creating a key is what makes the file, so the file's existence is checked after this.
        ASSERT_EQ(Key(HKEY_CURRENT_USER, "SOFTWARE", true).rc(), ERROR_SUCCESS);
        EXPECT_TRUE(std::filesystem::is_regular_file(expected));
        // The directory mode is checked only where the store made the directory; a named file sits
        // in the test's own temporary directory.
        if (c.named == nullptr) {
            EXPECT_EQ(Mode(expected.parent_path()), 0700u);
        }
    }
}

// Makes a valid SQLite file with a table of its own, so only its contents show that it is no
// registry.
void MakeForeignDatabase(const std::string& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// A real registry whose pages after the first (the schema) are overwritten.
void MakeCorruptRegistry(const std::string& file) {
    {
        Key key(HKEY_LOCAL_MACHINE, "SOFTWARE\\GLEANWIRE\\PARAMETERS\\MODE", true);
        // 200 values of 100 bytes grow the file past two 4096-byte pages, which the assertion
        // below requires.
        for (int i = 0; i < 200; ++i) {
            const std::string name = "VALUE" + std::to_string(i);
            ASSERT_EQ(Set(key.get(), name.c_str(), REG_SZ, std::string(100, 'v')), ERROR_SUCCESS);
        }
    }
    std::string bytes = test::ReadFile(file);
    const std::size_t pageSize = 4096;
    ASSERT_GT(bytes.size(), 2 * pageSize);
    for (std::size_t i = pageSize; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xa5);
    test::WriteFile(file, bytes);
}

// Only a missing file is made into a registry: any file there already, down to an empty one,
// is reported and keeps its bytes; one that is not ours keeps its mode too.
TEST_F(RegistryFileTest, FilesThatAreNoRegistryAreRefusedAndLeftAlone) {
    // modeAfter is the mode expected after the attempt. The loop sets 0644 before each case, so
    // 0644 means the mode was left alone.
    struct Case {
        const char* label;
        std::function<void()> make;
        int expected;
        mode_t modeAfter = 0644;
    };
    std::string garbage;
    for (int i = 0; i < 8192; ++i) garbage += static_cast<char>((i * 7919) % 251);
    // Only the damaged registry is expected to end at 0600. A directory fails with ERROR_CANTOPEN
    // instead of ERROR_BADDB.
    const Case cases[] = {
        {"text", [&] { test::WriteFile(file_, std::string(200, 'x') + "\nnot a database\n"); },
         ERROR_BADDB},
        {"binary garbage", [&] { test::WriteFile(file_, garbage); }, ERROR_BADDB},
        {"another program's database", [&] { MakeForeignDatabase(file_); }, ERROR_BADDB},
        {"corrupt pages of a registry", [&] { MakeCorruptRegistry(file_); }, ERROR_BADDB, 0600},
        {"an empty file", [&] { test::WriteFile(file_, ""); }, ERROR_BADDB},
        {"a directory", [&] { std::filesystem::create_directory(file_); }, ERROR_CANTOPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // remove_all clears whatever the previous case left, whether a file or a directory.
        std::filesystem::remove_all(file_);
        c.make();
        const bool isFile = std::filesystem::is_regular_file(file_);
        const std::string before = isFile ? test::ReadFile(file_) : "";
        // A directory gets no chmod, and the expression gives 0 so the check still passes.
        EXPECT_EQ(isFile ? chmod(file_.c_str(), 0644) : 0, 0);
        EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, "SOFTWARE\\GLEANWIRE\\PARAMETERS\\MODE", true).rc(),
                  c.expected);
        // A directory has no bytes or file mode to compare.
        if (!isFile) continue;
        EXPECT_EQ(test::ReadFile(file_), before);
        EXPECT_EQ(Mode(file_), c.modeAfter);
    }
}

// The registry may hold passwords of earlier versions: a new file is its owner's alone, an
// older one of wider mode is narrowed when opened, and SQLite's journal takes the file's mode.
TEST_F(RegistryFileTest, TheFileAndItsJournalAreTheOwnersAlone) {
    // With the directory open to others, only the file's own mode keeps it private.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(Key(HKEY_LOCAL_MACHINE, "SOFTWARE", true).rc(), ERROR_SUCCESS);
    EXPECT_EQ(Mode(file_), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1)
        << "no temporary file is left beside it";

    // An existing file with a wider mode is narrowed to 0600 even when opened without create.
    ASSERT_EQ(chmod(file_.c_str(), 0644), 0);
    ASSERT_EQ(Key(HKEY_LOCAL_MACHINE, "SOFTWARE", false).rc(), ERROR_SUCCESS);
    EXPECT_EQ(Mode(file_), 0600u);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock, and the update makes SQLite write its rollback
    // journal. last_write is a column of the store's keys table.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE keys SET last_write = 1", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    EXPECT_EQ(Mode(file_ + "-journal"), 0600u);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// With the file at 0444 in a 0755 directory, reads succeed. Writes, deletes and key creation are
// each refused with ERROR_ACCESS_DENIED.
TEST_F(RegistryFileTest, AReadOnlyFileReadsButRefusesWrites) {
    {
        Key key(HKEY_LOCAL_MACHINE, "SOFTWARE\\GLEANWIRE", true);
        ASSERT_EQ(Set(key.get(), "MODE", REG_SZ, "kept"), ERROR_SUCCESS);
    }
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
    // The child becomes nobody when run as root, since root ignores the 0444 mode. Each failing
    // step returns its own code, so the result names the step.
    const int result = test::RunUnprivileged([] {
        Key key(HKEY_LOCAL_MACHINE, "SOFTWARE\\GLEANWIRE", false);
        if (key.rc() != ERROR_SUCCESS) return 1;
        if (Query(key.get(), "MODE") != "kept") return 2;
        if (Set(key.get(), "MODE", REG_SZ, "changed") != ERROR_ACCESS_DENIED) return 3;
        if (DeleteRegistryValue(key.get(), "MODE") != ERROR_ACCESS_DENIED) return 4;
        if (Key(key.get(), "NEW", true).rc() != ERROR_ACCESS_DENIED) return 5;
        return 0;
    });
    EXPECT_EQ(result, 0);
    // Back in the parent, the value is still the one written before, so no refused write reached
    // the file.
    Key key(HKEY_LOCAL_MACHINE, "SOFTWARE\\GLEANWIRE", false);
    EXPECT_EQ(Query(key.get(), "MODE"), "kept");
}

// Four threads each open their own handle on one key. Each writes 25 names of its own and also
// overwrites 'Shared' every time.
TEST_F(RegistryFileTest, KeysOnSeveralThreadsWriteTheSameKey) {
    constexpr int kThreads = 4;
    constexpr int kWritesEach = 25;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            Key key(HKEY_LOCAL_MACHINE, "SOFTWARE\\GLEANWIRE\\PARAMETERS\\MODE", true);
            for (int i = 0; i < kWritesEach; ++i) {
                const std::string name = "T" + std::to_string(t) + "_" + std::to_string(i);
                if (Set(key.get(), name.c_str(), REG_SZ, name) != ERROR_SUCCESS) ++failures[t];
                // Every thread writes this same name, so the writers collide on one value as well
                // as on one key.
                if (Set(key.get(), "Shared", REG_SZ, name) != ERROR_SUCCESS) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    Key key(HKEY_LOCAL_MACHINE, "SOFTWARE\\GLEANWIRE\\PARAMETERS\\MODE", false);
    std::vector<RegistryValue> values;
    ASSERT_EQ(ListRegistryValues(key.get(), &values), ERROR_SUCCESS);
    // 4 × 25 distinct names plus 'Shared' once makes 101 values, so no write was lost or doubled.
    EXPECT_EQ(values.size(), std::size_t{kThreads * kWritesEach + 1});
}

}  // namespace
}  // namespace gw
