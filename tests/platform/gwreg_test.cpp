// The gwreg tool run as a program against a real registry file: typed set, query, export and
// delete, usage errors, and a file that is not a registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "registry_fixture.h"

namespace gw {
namespace {

// This is the MODE key under the program's parameters. It is written with the HKLM short form,
// which query and export print out as HKEY_LOCAL_MACHINE.
constexpr const char* kMode = "HKLM\\SOFTWARE\\GLEANWIRE\\PARAMETERS\\MODE";
constexpr std::chrono::seconds kProgramBound{90};

// Each test gets a fresh registry file from RegistryFileTest. gwreg works on that file, as the
// help test shows by finding file_ in its output.
class GwregTest : public test::RegistryFileTest {
  protected:
    // Runs gwreg with args placed after its path and returns its exit status, stdout and stderr,
    // bounded by kProgramBound.
    static test::ProgramResult Gwreg(const std::vector<std::string>& args) {
        std::vector<std::string> argv{GWREG_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::RunProgram(argv, kProgramBound);
    }
};

TEST_F(GwregTest, SetValuesShowTypedInQueryAndExport) {
    // --dword accepts negative and hex text. The root is written as HKLM, as the full name, or
    // left out, which lands under HKEY_LOCAL_MACHINE, as the export shows. --multi-sz with no
    // items stores an empty list.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"set", kMode, "DBASEPURGE", "--dword", "14"},
             {"set", kMode, "MAXFILESIZE", "--dword", "-1"},
             {"set", kMode, "THREADS", "--dword", "0x3"},
             {"set", kMode, "DOWNLOADPATH", "--sz", ".\\DOWNLOAD\\"},
             {"set", "HKEY_LOCAL_MACHINE\\software\\gleanwire\\parameters\\PEEKHALL",
              "WEBACCESSLIST", "--multi-sz", "10.0.0.1", "10.0.0.2"},
             {"set", "SOFTWARE\\GLEANWIRE\\PARAMETERS\\PEEKHALL", "EMPTYLIST", "--multi-sz"},
         }) {
        const auto result = Gwreg(args);
        // args[2] is the value name, so the message names the case that failed.
        ASSERT_EQ(result.status, 0) << args[2] << ": " << result.err;
    }

    const auto query = Gwreg({"query", kMode});
    EXPECT_EQ(query.status, 0);
    // Only MODE's values are listed, sorted by name. A DWORD shows in hex and in decimal, so -1
    // appears as 0xffffffff (4294967295).
    EXPECT_EQ(query.out,
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\GLEANWIRE\\PARAMETERS\\MODE\n"
              "    DBASEPURGE      REG_DWORD       0x0000000e (14)\n"
              "    DOWNLOADPATH    REG_SZ          .\\DOWNLOAD\\\n"
              "    MAXFILESIZE     REG_DWORD       0xffffffff (4294967295)\n"
              "    THREADS         REG_DWORD       0x00000003 (3)\n");

    // The lower-case root is accepted. Each key prints as a header followed by its values, with a
    // blank line between keys. PEEKHALL keeps the spelling of the parent keys that MODE's set
    // created first.
    const auto exported = Gwreg({"export", "hklm\\SOFTWARE\\GLEANWIRE\\PARAMETERS"});
    EXPECT_EQ(exported.status, 0);
    // In sz form the backslashes inside quotes are doubled, and an empty list prints nothing after
    // 'multi_sz:'.
    EXPECT_EQ(exported.out,
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\GLEANWIRE\\PARAMETERS]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\GLEANWIRE\\PARAMETERS\\MODE]\n"
              "\"DBASEPURGE\"=dword:0000000e\n"
              "\"DOWNLOADPATH\"=sz:\".\\\\DOWNLOAD\\\\\"\n"
              "\"MAXFILESIZE\"=dword:ffffffff\n"
              "\"THREADS\"=dword:00000003\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\GLEANWIRE\\PARAMETERS\\PEEKHALL]\n"
              "\"EMPTYLIST\"=multi_sz:\n"
              "\"WEBACCESSLIST\"=multi_sz:\"10.0.0.1\",\"10.0.0.2\"\n");

    // The stored bytes are what the program reads: a text without its NUL, a list with both.
    HKEY peekhall = nullptr;
    ASSERT_EQ(
        OpenRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\GLEANWIRE\\PARAMETERS\\PEEKHALL", &peekhall),
        ERROR_SUCCESS);
    char list[64];
    std::uint32_t size = sizeof(list);
    EXPECT_EQ(QueryRegistryValue(peekhall, "WEBACCESSLIST", nullptr, list, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(list, size), std::string("10.0.0.1\0"
                                                   "10.0.0.2\0\0",
                                                   19));
    CloseRegistryKey(peekhall);
}

// A value that does not fit its type's text form is exported as hex, so no byte is lost.
TEST_F(GwregTest, ExportKeepsEveryByteOfOddValues) {
    HKEY key = nullptr;
    ASSERT_EQ(CreateRegistryKey(HKEY_CURRENT_USER, "Odd", &key), ERROR_SUCCESS);
    const std::string text("say \"hi\"\\\x01", 10);
    const std::string bytes("\x00\xff\x10", 3);
    // Eight bytes are too many for a DWORD, so export falls back to hex(4) and prints all eight.
    const std::string wideDword(8, '\x01');
    // The list has no closing NULs, so it cannot print as multi_sz text and comes out as hex(7).
    const std::string unterminatedList("a\0b", 3);
    SetRegistryValue(key, "Text", REG_SZ, text.data(), text.size());
    SetRegistryValue(key, "Bytes", REG_BINARY, bytes.data(), bytes.size());
    SetRegistryValue(key, "Wide", REG_DWORD, wideDword.data(), wideDword.size());
    SetRegistryValue(key, "List", REG_MULTI_SZ, unterminatedList.data(), 3);
    // Type 11 has no named form, so export prints it as hex(11).
    SetRegistryValue(key, "Other", 11, "z", 1);
    CloseRegistryKey(key);

    // 'odd' opens the key created as 'Odd', and the header prints the path as it was typed.
    const auto exported = Gwreg({"export", "HKCU\\odd"});
    EXPECT_EQ(exported.status, 0);
    // Values come out sorted by name, not in the order they were set.
    EXPECT_EQ(exported.out,
              "[HKEY_CURRENT_USER\\odd]\n"
              "\"Bytes\"=hex:00,ff,10\n"
              "\"List\"=hex(7):61,00,62\n"
              "\"Other\"=hex(11):7a\n"
              "\"Text\"=sz:\"say \\\"hi\\\"\\\\\\x01\"\n"
              "\"Wide\"=hex(4):01,01,01,01,01,01,01,01\n");
}

TEST_F(GwregTest, DeleteRemovesAValueAndReportsAMissingOne) {
    ASSERT_EQ(Gwreg({"set", kMode, "Pass", "--sz", "old"}).status, 0);
    // Value names match without regard to case, so 'PASS' deletes 'Pass'.
    EXPECT_EQ(Gwreg({"delete", kMode, "PASS"}).status, 0);
    const auto again = Gwreg({"delete", kMode, "Pass"});
    // Status 1 marks a failed operation, as against status 2 for misuse below.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("value \"Pass\": not found"), std::string::npos) << again.err;
    // Only the key line remains: the key outlives its last value.
    EXPECT_EQ(Gwreg({"query", kMode}).out,
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\GLEANWIRE\\PARAMETERS\\MODE\n");
}

TEST_F(GwregTest, MisuseAndMissingKeysFailWithTheirExitStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 2 means misuse: no command, an unknown one, missing arguments, a DWORD that is not a
    // number or does not fit 32 bits, --sz without text, or an empty multi-sz item. Status 1 means
    // a key or value that does not exist.
    const Case cases[] = {
        {{}, 2},
        {{"list", kMode}, 2},
        {{"query"}, 2},
        {{"set", kMode, "X"}, 2},
        {{"set", kMode, "X", "--dword", "ten"}, 2},
        {{"set", kMode, "X", "--dword", "4294967296"}, 2},
        {{"set", kMode, "X", "--sz"}, 2},
        {{"set", kMode, "X", "--multi-sz", "a", ""}, 2},
        // The program's ranges: gwreg stores nothing that loading would refuse.
        {{"set", kMode, "threads", "--dword", "-1"}, 2},
        {{"set", "HKLM\\SOFTWARE\\GLEANWIRE\\PARAMETERS\\PEEKHALL", "WEBPORT", "--dword", "70000"},
         2},
        {{"set", "HKLM\\SOFTWARE\\GLEANWIRE\\PARAMETERS\\PEEKHALL", "WEBTHREADS", "--dword",
          "3000"},
         2},
        {{"set", "HKLM\\SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\news.example", "Port", "--dword",
          "0"},
         2},
        {{"query", "HKCU\\SOFTWARE\\GLEANWIRE"}, 1},
        {{"export", kMode}, 1},
        {{"delete", kMode, "X"}, 1},
    };
    for (const Case& c : cases) {
        const auto result = Gwreg(c.args);
        EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.args);
        EXPECT_FALSE(result.err.empty()) << testing::PrintToString(c.args);
    }
    // Outside the program's settings any DWORD is stored, and set creates the missing key.
    ASSERT_EQ(Gwreg({"set", "HKCU\\X", "V", "--dword", "1"}).status, 0);
    ASSERT_EQ(
        Gwreg({"set", "HKCU\\SOFTWARE\\GLEANWIRE\\PARAMETERS\\MODE", "THREADS", "--dword", "-1"})
            .status,
        0)
        << "ranges are the program's settings under HKLM only";
    // A root holds no values of its own, so querying it prints only its full name.
    EXPECT_EQ(Gwreg({"query", "HKLM"}).out, "HKEY_LOCAL_MACHINE\n");
}

TEST_F(GwregTest, HelpNamesTheRegistryFile) {
    const auto help = Gwreg({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: gwreg", 0), 0u);
    EXPECT_NE(help.out.find("Registry file: " + file_), std::string::npos);
}

TEST_F(GwregTest, AFileThatIsNoRegistryIsReportedNotChanged) {
    // These 5000 bytes are no registry. Each command, whether it reads or writes, must fail with
    // the same message.
    test::WriteFile(file_, std::string(5000, '\xee'));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"query", kMode}, {"set", kMode, "AUTO", "--dword", "1"}, {"export", "HKCU"}}) {
        const auto result = Gwreg(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(
            result.err,
            "gwreg: " + file_ + ": the registry file is corrupt or not a registry (error 1009)\n");
    }
    // The file keeps every byte: a refused open neither rewrites nor initialises it.
    EXPECT_EQ(test::ReadFile(file_), std::string(5000, '\xee'));
}

// Garbage in the middle of a real registry: every command is refused, the file stays as it was.
TEST_F(GwregTest, ADamagedRegistryIsReportedNotChanged) {
    // 300 values of 100 bytes grow the file well past 4096 bytes. The 4096 bytes overwritten from
    // its midpoint then leave its start whole.
    constexpr int kValues = 300;
    HKEY key = nullptr;
    ASSERT_EQ(CreateRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\GLEANWIRE\\FILLER", &key),
              ERROR_SUCCESS);
    const std::string filler(100, 'f');
    for (int i = 0; i < kValues; ++i) {
        ASSERT_EQ(SetRegistryValue(key, ("V" + std::to_string(i)).c_str(), REG_SZ, filler.data(),
                                   static_cast<std::uint32_t>(filler.size())),
                  ERROR_SUCCESS);
    }
    CloseRegistryKey(key);
    std::string bytes = test::ReadFile(file_);
    // replace keeps the length, so the damaged file is the same size as before.
    bytes.replace(bytes.size() / 2, 4096, std::string(4096, '\x5a'));
    test::WriteFile(file_, bytes);

    const auto result = Gwreg({"set", kMode, "AUTO", "--dword", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("corrupt"), std::string::npos) << result.err;
    // bytes is the damaged copy, so the refused set must not have written anything.
    EXPECT_EQ(test::ReadFile(file_), bytes);
}

TEST_F(GwregTest, QueryOfAMissingRegistryReportsItAndCreatesNothing) {
    const auto result = Gwreg({"query", kMode});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "gwreg: " + file_ + ": the registry file cannot be opened (error 1011)\n");
    // A query must not create the registry it could not open.
    EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
}  // namespace gw
