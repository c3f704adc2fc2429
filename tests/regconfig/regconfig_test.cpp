// RegConfig on a real registry file: typed reads and writes with their thrown codes, sub-keys,
// and two processes writing the same key at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "forked_child.h"
#include "platform/win_errors.h"
#include "regconfig/regconfig.h"
#include "registry_fixture.h"

namespace gw {
namespace {

// The key most tests open under HKEY_LOCAL_MACHINE; a third constructor argument of 1 creates it,
// while 0 only opens it and throws ERROR_FILE_NOT_FOUND when it is absent.
constexpr const char* kModeKey = "SOFTWARE\\GLEANWIRE\\PARAMETERS\\MODE";

using RegConfigTest = test::RegistryFileTest;

// The int a call throws, or -1 when it throws nothing.
template <typename Call>
int ThrownCode(Call call) {
    // Only int exceptions are caught; any other type escapes and fails the test.
    try {
        call();
    } catch (int code) {
        return code;
    }
    // Because -1 means "nothing thrown", a thrown 0 stays distinguishable from a call that
    // succeeded.
    return -1;
}

TEST_F(RegConfigTest, ReadsIgnoreTheStoredTypeButNotTheCapacity) {
    RegConfig mode(kModeKey, HKEY_LOCAL_MACHINE, 1);
    // Stored as a 4-byte number; the String read below still returns those raw bytes.
    mode.Long("DBASEPURGE", 14u);
    mode.Binary("WIDE", "\x01\x02\x03\x04\x05\x06\x07\x08", 8);

    char buf[16];
    int size = sizeof(buf);
    // String copies the stored bytes whatever their type and sets size to the number copied, here
    // 4.
    mode.String("DBASEPURGE", buf, &size);
    EXPECT_EQ(size, 4);
    // 14 is 0x0e, so the stored number comes back low byte first with three zero bytes.
    EXPECT_EQ(std::string(buf, 4), std::string("\x0e\0\0\0", 4));

    std::uint32_t value = 0;
    // An 8-byte binary value does not fit the 4 bytes of a Long, so the capacity check throws
    // ERROR_MORE_DATA.
    EXPECT_EQ(ThrownCode([&] { mode.Long("WIDE", &value); }), ERROR_MORE_DATA);
    EXPECT_EQ(ThrownCode([&] { mode.Long("MISSING", &value); }), ERROR_FILE_NOT_FOUND);
    // A null size pointer is refused with a thrown 0, not with a system error code.
    EXPECT_EQ(ThrownCode([&] { mode.String("WIDE", buf, nullptr); }), 0);
}

TEST_F(RegConfigTest, TypedValuesRoundTrip) {
    RegConfig mode(kModeKey, HKEY_LOCAL_MACHINE, 1);
    mode.String("DOWNLOADPATH", "./DOWNLOAD/");
    // The largest 32-bit value, so any truncation or sign change would show.
    mode.Long("MAXFILESIZE", 4294967295u);
    // Each piece is 9 bytes with its explicit NUL, so sizeof(list) is 9 + 9 + 1 = 19.
    const char list[] =
        "10.0.0.1\0"
        "10.0.0.2\0";  // the literal adds the final NUL
    mode.MultiString("WEBACCESSLIST", list, sizeof(list));
    // A list of zero bytes must store and read back as zero bytes.
    mode.MultiString("EMPTYLIST", "", 0);

    // A text comes back as its bytes, without a NUL, into a buffer the caller prefilled.
    char text[64];
    // Filling with '#' shows whether a terminator is written after the text.
    std::memset(text, '#', sizeof(text));
    int size = sizeof(text);
    mode.String("DOWNLOADPATH", text, &size);
    // "./DOWNLOAD/" is 11 characters, and that is the returned size.
    EXPECT_EQ(size, 11);
    // The 12th byte is still '#', so no NUL was appended.
    EXPECT_EQ(std::string(text, 12), "./DOWNLOAD/#");

    std::uint32_t number = 0;
    mode.Long("MAXFILESIZE", &number);
    EXPECT_EQ(number, 4294967295u);

    char read[64];
    size = sizeof(read);
    mode.MultiString("WEBACCESSLIST", read, &size);
    EXPECT_EQ(std::string(read, size), std::string(list, sizeof(list)));
    size = sizeof(read);
    mode.MultiString("EMPTYLIST", read, &size);
    // An empty list reads back with size 0, not with a lone NUL.
    EXPECT_EQ(size, 0);

    // A capacity of 5 is less than the 11 stored bytes, so the read throws rather than truncating.
    size = 5;
    EXPECT_EQ(ThrownCode([&] { mode.String("DOWNLOADPATH", read, &size); }), ERROR_MORE_DATA);
}

TEST_F(RegConfigTest, ValueNamesIgnoreCase) {
    // The temporary writes with create 1 and closes at the end of the statement, before the key is
    // reopened.
    RegConfig(kModeKey, HKEY_LOCAL_MACHINE, 1).String("Groupsfile", "./Groups.dat");
    // The path is spelled in lower case and opened without create, so key names must match
    // regardless of case too.
    RegConfig mode("software\\gleanwire\\parameters\\mode", HKEY_LOCAL_MACHINE, 0);
    char text[64];
    int size = sizeof(text);
    mode.String("GROUPSFILE", text, &size);
    EXPECT_EQ(std::string(text, size), "./Groups.dat");
}

TEST_F(RegConfigTest, DeleteIsSilentAndDeleteKeyDeletesAValue) {
    RegConfig servers("SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS", HKEY_LOCAL_MACHINE, 1);
    // This constructor opens a sub-key relative to the parent RegConfig rather than to a root key.
    RegConfig host("news.example", servers, 1);
    // Deleting a value that does not exist throws nothing.
    EXPECT_EQ(ThrownCode([&] { host.Delete("Pass"); }), -1);
    host.String("Pass", "c2VjcmV0AA==");
    host.String("Userid", "reader");
    // The value was written as "Pass", so Delete matches names regardless of case.
    host.Delete("PASS");
    // Given a value name, DeleteKey removes that value.
    host.DeleteKey("Userid");
    char text[64];
    int size = sizeof(text);
    EXPECT_EQ(ThrownCode([&] { host.String("Pass", text, &size); }), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ThrownCode([&] { host.String("Userid", text, &size); }), ERROR_FILE_NOT_FOUND);
    // Deleting a value leaves the key of that name alone.
    host.DeleteKey("news.example");
    // Opening with create 0 would throw if the key had been removed.
    EXPECT_NO_THROW(RegConfig("news.example", servers, 0));
}

TEST_F(RegConfigTest, EnumerateListsSubKeysThenEnds) {
    RegConfig servers("SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS", HKEY_LOCAL_MACHINE, 1);
    // Each temporary creates one sub-key; they are added b before a, so the order checked below is
    // not insertion order.
    for (const char* host : {"news.b.example", "news.a.example"}) RegConfig(host, servers, 1);
    std::vector<std::string> seen;
    char name[256];
    // Prefilled so the test can tell that Enumerate overwrites the class with an empty string.
    char className[16] = "unset";
    FILETIME written{};
    int rc = 0;
    // Enumerate returns its code instead of throwing: 0 for each sub-key, then
    // ERROR_NO_MORE_ITEMS.
    for (int i = 0; (rc = servers.Enumerate(i, name, sizeof(name), className, sizeof(className),
                                            &written)) == 0;
         ++i) {
        seen.push_back(name);
        EXPECT_STREQ(className, "");
    }
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    // Sub-keys come back sorted by name.
    EXPECT_EQ(seen, (std::vector<std::string>{"news.a.example", "news.b.example"}));
    // Four bytes cannot hold "news.a.example", so ERROR_MORE_DATA is returned; a null class buffer
    // and null time are accepted.
    EXPECT_EQ(servers.Enumerate(0, name, 4, nullptr, 0, nullptr), ERROR_MORE_DATA);
}

TEST_F(RegConfigTest, NoKeyMeansThrownCodes) {
    // Without create, a key that does not exist makes the constructor throw.
    EXPECT_EQ(ThrownCode([] { RegConfig(kModeKey, HKEY_LOCAL_MACHINE, 0); }), ERROR_FILE_NOT_FOUND);

    // A default-constructed RegConfig holds no key; every typed call on it throws or returns
    // ERROR_INVALID_HANDLE.
    RegConfig empty;
    std::uint32_t value = 0;
    EXPECT_EQ(ThrownCode([&] { empty.Long("AUTO", &value); }), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ThrownCode([&] { empty.Long("AUTO", 1u); }), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ThrownCode([&] { RegConfig("SUB", empty, 1); }), ERROR_INVALID_HANDLE);
    char name[8];
    EXPECT_EQ(empty.Enumerate(0, name, sizeof(name), nullptr, 0, nullptr), ERROR_INVALID_HANDLE);
    // Delete stays silent even without a key.
    EXPECT_EQ(ThrownCode([&] { empty.Delete("AUTO"); }), -1);

    RegConfig mode(kModeKey, HKEY_LOCAL_MACHINE, 1);
    RegConfig moved(std::move(mode));
    EXPECT_NO_THROW(moved.Long("AUTO", 1u));
    // After the move, the source holds no key and behaves like a default-constructed one.
    EXPECT_EQ(ThrownCode([&] { mode.Long("AUTO", 1u); }), ERROR_INVALID_HANDLE);
}

TEST_F(RegConfigTest, ABrokenRegistryFileThrowsSoCallersFallBackToDefaults) {
    // Overwrites the fixture's registry file with text that is not a registry.
    test::WriteFile(file_, "registry? no: just some text\n");
    // Even with create 1, a file that cannot be parsed throws ERROR_BADDB.
    EXPECT_EQ(ThrownCode([] { RegConfig(kModeKey, HKEY_LOCAL_MACHINE, 1); }), ERROR_BADDB);
    // The broken file is left byte for byte as it was, not replaced with a new registry.
    EXPECT_EQ(test::ReadFile(file_), "registry? no: just some text\n");
}

TEST_F(RegConfigTest, TwoProcessesWriteTheSameKeyAtOnce) {
    constexpr int kWritesEach = 40;
    // Builds the child body for ForkChild; the int it returns becomes the child's exit status.
    const auto writer = [](int process) {
        return [process] {
            try {
                for (int i = 0; i < kWritesEach; ++i) {
                    // The key is reopened on every write, so each write goes through the shared
                    // file again while the other process is writing.
                    RegConfig mode(kModeKey, HKEY_LOCAL_MACHINE, 1);
                    const std::string name =
                        "P" + std::to_string(process) + "_" + std::to_string(i);
                    mode.Long(name.c_str(), static_cast<std::uint32_t>(i));
                    mode.String("LAST", name.c_str());
                }
            } catch (int code) {
                // Only the low 8 bits of an exit status survive, hence code % 256; a thrown 0 is
                // mapped to 1 so it is not mistaken for success.
                return code == 0 ? 1 : code % 256;
            }
            return 0;
        };
    };
    const pid_t first = test::ForkChild(writer(1));
    const pid_t second = test::ForkChild(writer(2));
    EXPECT_EQ(test::WaitForChild(first), 0);
    EXPECT_EQ(test::WaitForChild(second), 0);

    // Reopened only after both children have exited: all 80 names must be present with their
    // values.
    RegConfig mode(kModeKey, HKEY_LOCAL_MACHINE, 0);
    for (int process : {1, 2}) {
        for (int i = 0; i < kWritesEach; ++i) {
            const std::string name = "P" + std::to_string(process) + "_" + std::to_string(i);
            // Preset to a value that no i between 0 and 39 can take, so an unset read would show.
            std::uint32_t value = 0xffffffff;
            EXPECT_NO_THROW(mode.Long(name.c_str(), &value)) << name;
            EXPECT_EQ(value, static_cast<std::uint32_t>(i)) << name;
        }
    }
}

}  // namespace
}  // namespace gw
