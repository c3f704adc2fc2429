/*
 * Tests the engine's NNTP client against two loopback servers: NewsSite, a news server over its
 * own spool, for ordinary sessions, and ScriptedServer for replies that one cannot give, such as
 * bad greetings, unreadable GROUP replies or a listing cut short. Most tests use the EngineTest
 * fixture. They register a local server, connect through ConnectServer, then compare the commands
 * the server recorded and the lines the event recorder collected with expected lists. Table-driven
 * cases build a fresh server for each case, so one case's commands and errors do not mix into the
 * next.
 */
#include "engine/nntp_connection.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/firewall_settings.h"
#include "engine_fixture.h"
#include "news_site.h"
#include "scripted_server.h"
#include "sockets/sockets.h"

namespace gw::test {
namespace {

using Commands = std::vector<std::string>;
using Reply = ScriptedServer::Reply;

// The expected rules: 0 only for codes 200 to 299, -1 otherwise. The leading number is still
// stored when rejected (199, 300, -250). Leading spaces and a '+' are skipped. Reading stops at
// the first non-digit, so "2x00" gives 2. Overflow saturates at INT_MAX. With no leading digits,
// code is left alone.
TEST(ParseReplyCode, SucceedsOnlyFor2xx) {
    struct Case {
        const char* line;
        int result;
        int code;  // 0: left as it was
    };
    const Case cases[] = {
        {"200 ready\r\n", 0, 200},
        {"  281 ok", 0, 281},
        {"+211 1 2 3", 0, 211},
        {"299", 0, 299},
        {"199 hm", -1, 199},
        {"300 no", -1, 300},
        {"482 refused", -1, 482},
        {"-250 odd", -1, -250},
        {"hello", -1, 0},
        {"", -1, 0},
        {"0 zero", -1, 0},
        {"2x00", -1, 2},
        {"99999999999999999999", -1, INT_MAX},
    };
    for (const Case& c : cases) {
        // Starting at 0 lets the cases that expect 0 show that the code was not written.
        int code = 0;
        EXPECT_EQ(ParseReplyCode(c.line, code), c.result) << c.line;
        EXPECT_EQ(code, c.code) << c.line;
    }
}

// The tests read the recorder's lines by prefix, such as "error " or "detail ", through
// events.Lines.
class NntpConnectionTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The recorder's table without starting a run.
        engine().state().callbacks = EngineEventLog::Table();
    }
};

// AUTHINFO is expected only when the user is non-null and the password is non-null and non-empty.
// Otherwise only MODE READER and the test's own GROUP reach the server. The expected log has the
// password as ****.
TEST_F(NntpConnectionTest, LogsInOnlyWithBothAccountAndPassword) {
    struct Case {
        const char* user;
        const char* password;
        Commands commands;
    };
    const Case cases[] = {
        {"reader",
         "secret",
         {"MODE READER", "AUTHINFO USER reader", "AUTHINFO PASS ****", "GROUP alt.one"}},
        {"reader", nullptr, {"MODE READER", "GROUP alt.one"}},
        {"reader", "", {"MODE READER", "GROUP alt.one"}},
        {nullptr, "secret", {"MODE READER", "GROUP alt.one"}},
    };
    for (const Case& c : cases) {
        // A fresh site per case, so Commands() holds just this case's single connection.
        NewsSite site;
        site.Post("alt.one", {"x"});
        // Clears the servers of earlier cases, so that index 0 in ConnectServer is the one added
        // next.
        DE_FlushServers();
        AddLocalServer(site.Start(), c.user, c.password);
        std::unique_ptr<BufferSocket> connection = ConnectServer(engine(), 0);
        ASSERT_TRUE(connection);
        DE_SendCommand(connection.get(), "GROUP alt.one");
        // Closing the client first lets the server see the end. WaitForAllClosed then makes its
        // command record complete before the comparison.
        connection.reset();
        ASSERT_TRUE(site.server().WaitForAllClosed(std::chrono::seconds(10)));
        EXPECT_EQ(site.Commands(), std::vector<Commands>{c.commands})
            << (c.user ? c.user : "-") << "/" << (c.password ? c.password : "-");
    }
    // No case, including those that skip the login, may log an error.
    EXPECT_TRUE(events.Lines("error ").empty());
}

// The password is sent after any reply to AUTHINFO USER except a 4xx refusal; a 281 or a line with
// no code both go on to the password. A refusal at either step makes the connect fail, by
// AuthFailed or a null result, and logs "error 8 (null)".
TEST_F(NntpConnectionTest, LoginRepliesDecideWhetherThePasswordIsSent) {
    struct Case {
        const char* userReply;
        const char* passReply;
        bool connected;
        Commands commands;
        Commands errors;
    };
    const Case cases[] = {
        {"381 more\r\n",
         "281 ok\r\n",
         true,
         {"MODE READER", "AUTHINFO USER u", "AUTHINFO PASS p"},
         {}},
        {"281 already\r\n",
         "281 ok\r\n",
         true,
         {"MODE READER", "AUTHINFO USER u", "AUTHINFO PASS p"},
         {}},
        {"welcome\r\n",
         "281 ok\r\n",
         true,
         {"MODE READER", "AUTHINFO USER u", "AUTHINFO PASS p"},
         {}},
        {"482 no\r\n", "281 ok\r\n", false, {"MODE READER", "AUTHINFO USER u"}, {"error 8 (null)"}},
        {"381 more\r\n",
         "481 wrong\r\n",
         false,
         {"MODE READER", "AUTHINFO USER u", "AUTHINFO PASS p"},
         {"error 8 (null)"}},
    };
    for (const Case& c : cases) {
        // After ResetEngine the recorder's table is installed again, as SetUp does before the
        // first case.
        ResetEngine();
        engine().state().callbacks = EngineEventLog::Table();
        ScriptedServer server("200 hi\r\n", [&c](const std::string& command) {
            // rfind(prefix, 0) == 0 tests whether the command starts with the prefix.
            if (command.rfind("AUTHINFO USER", 0) == 0) return Reply{c.userReply};
            if (command.rfind("AUTHINFO PASS", 0) == 0) return Reply{c.passReply};
            return Reply{"200 ok\r\n"};
        });
        AddLocalServer(server.port(), "u", "p");
        bool connected = false;
        try {
            connected = ConnectServer(engine(), 0) != nullptr;
        } catch (const AuthFailed&) {
        }
        EXPECT_EQ(connected, c.connected) << c.userReply << c.passReply;
        EXPECT_EQ(events.Lines("error "), c.errors) << c.userReply << c.passReply;
        Commands commands;
        // substr(3) drops the "1: " connection prefix that ScriptedServer adds. Each case here
        // makes one connection, so the id is one digit.
        for (const std::string& line : server.Commands()) commands.push_back(line.substr(3));
        EXPECT_EQ(commands, c.commands) << c.userReply << c.passReply;
    }
}

// Only 201 among these greetings connects. 400 and 502 are rejected. The empty greeting ends in
// ConnectClosed or a null result.
TEST_F(NntpConnectionTest, GreetingMustBe2xx) {
    // The empty greeting is a server that closes at once.
    for (const char* greeting : {"201 no posting\r\n", "400 busy\r\n", "502 go away\r\n", ""}) {
        ScriptedServer server(greeting, [](const std::string&) { return Reply{"200 ok\r\n"}; });
        DE_FlushServers();
        AddLocalServer(server.port());
        bool accepted = false;
        try {
            accepted = ConnectServer(engine(), 0) != nullptr;
        } catch (const ConnectClosed&) {
        }
        // Accepted exactly when the greeting starts with "201".
        EXPECT_EQ(accepted, std::string(greeting).rfind("201", 0) == 0) << greeting;
    }
}

// Checks the return values, 0 for the 2xx reply and -1 for 500, and that format arguments are
// expanded ("NOPE %d" with 7). Each '%' in a reply becomes a space before it reaches the detail
// log, so "100% done %s %n" is logged as "100  done  s  n". The MODE READER sent while connecting
// is logged the same way.
TEST_F(NntpConnectionTest, SendCommandReportsTheReplyWithoutPercentSigns) {
    ScriptedServer server("200 hi\r\n", [](const std::string& command) {
        if (command == "STAT") return Reply{"223 100% done %s %n\r\n"};
        return Reply{"500 what is " + command + "\r\n"};
    });
    AddLocalServer(server.port());
    std::unique_ptr<BufferSocket> connection = ConnectServer(engine(), 0);
    ASSERT_TRUE(connection);
    EXPECT_EQ(DE_SendCommand(connection.get(), "STAT"), 0);
    EXPECT_EQ(DE_SendCommand(connection.get(), "NOPE %d", 7), -1);
    EXPECT_EQ(events.Lines("detail "), (Commands{"detail MODE READER -> 500 what is MODE READER",
                                                 "detail STAT -> 223 100  done  s  n",
                                                 "detail NOPE 7 -> 500 what is NOPE 7"}));
}

// Article numbers are read whole in 64 bits, or not at all.
TEST_F(NntpConnectionTest, SelectGroupReadsCountFirstAndLast) {
    struct Case {
        const char* reply;
        int result;
        uint64_t first;
        uint64_t last;
    };
    // A "211 count first last" reply is read so: count is clamped to INT_MAX, while first and last
    // hold full 64-bit values up to UINT64_MAX. Extra spaces and a missing name are accepted. A
    // non-211 reply or fewer than three numbers gives -1. A negative number, letters in a number
    // or a value past 64 bits gives kUnreadableGroupReply. In both failures first and last keep
    // 77.
    const Case cases[] = {
        {"211 12 3 14 alt.one\r\n", 12, 3, 14},
        {"211 0 0 0 alt.empty\r\n", 0, 0, 0},
        {"211   5    6   7\r\n", 5, 6, 7},
        {"211 3 4294967296 4294967298 big\r\n", 3, 4294967296u, 4294967298u},
        {"211 99999999999 1 18446744073709551615 big\r\n", INT_MAX, 1, UINT64_MAX},
        {"411 no such group\r\n", -1, 77, 77},
        {"211 3 4\r\n", -1, 77, 77},
        {"no number at all\r\n", -1, 77, 77},
        {"211 3 -1 5 negative\r\n", kUnreadableGroupReply, 77, 77},
        {"211 3 1 5x letters\r\n", kUnreadableGroupReply, 77, 77},
        {"211 x 1 5 letters\r\n", kUnreadableGroupReply, 77, 77},
        {"211 3 1 18446744073709551616 too.long\r\n", kUnreadableGroupReply, 77, 77},
    };
    for (const Case& c : cases) {
        ScriptedServer server("200 hi\r\n", [&c](const std::string& command) {
            // Only a command starting with lower-case "group " gets the case's reply; MODE READER
            // and everything else get 200.
            return Reply{command.rfind("group ", 0) == 0 ? c.reply : "200 ok\r\n"};
        });
        DE_FlushServers();
        AddLocalServer(server.port());
        std::unique_ptr<BufferSocket> connection = ConnectServer(engine(), 0);
        ASSERT_TRUE(connection);
        // 77 marks untouched outputs, so the failing cases can show that first and last were not
        // written.
        uint64_t first = 77;
        uint64_t last = 77;
        EXPECT_EQ(SelectGroup(*connection, "alt.one", first, last), c.result) << c.reply;
        EXPECT_EQ(first, c.first) << c.reply;
        EXPECT_EQ(last, c.last) << c.reply;
    }
}

// Plain functions cannot capture, so both callbacks append here; each test clears it first. A null
// line is recorded as "(end)".
std::vector<std::string> groupLines;
int CollectGroupLine(const char* line) {
    groupLines.push_back(line ? line : "(end)");
    return 0;
}
// Returns -1 for every line. The refusal part of the listing test relies on this.
int RefuseGroupLine(const char* line) {
    groupLines.push_back(line ? line : "(end)");
    return -1;
}

// Two servers are registered, but the expected lines come only from the site: a "name count first
// " line per group, then the null end call. The refusing second server does not make the call
// fail.
TEST_F(NntpConnectionTest, DownloadGroupsListsServerZerosGroups) {
    NewsSite site;
    site.Post("alt.one", {"a", "b"});
    site.Post("alt.two", {"c"});
    AddLocalServer(site.Start());
    RefusingPort nowhere;
    AddLocalServer(nowhere.port());
    groupLines.clear();
    EXPECT_EQ(DE_DownloadGroups("ignored", CollectGroupLine), 0);
    ASSERT_EQ(groupLines.size(), 3u);
    EXPECT_EQ(groupLines[0].rfind("alt.one 2 1 ", 0), 0u) << groupLines[0];
    EXPECT_EQ(groupLines[1].rfind("alt.two 1 1 ", 0), 0u) << groupLines[1];
    EXPECT_EQ(groupLines[2], "(end)");

    // A refusal on the first line closes the connection at once, without the end call.
    groupLines.clear();
    // The first line is refused, so the callback runs once and the end call never comes; the call
    // still returns 0.
    EXPECT_EQ(DE_DownloadGroups("ignored", RefuseGroupLine), 0);
    EXPECT_EQ(groupLines.size(), 1u);
    EXPECT_TRUE(site.server().WaitForAllClosed(std::chrono::seconds(10)));
    // One connection per DE_DownloadGroups call, each sending MODE READER, then "list " with its
    // trailing space.
    EXPECT_EQ(site.Commands(),
              (std::vector<Commands>{{"MODE READER", "list "}, {"MODE READER", "list "}}));
}

// The listing ends with no terminating "." line because the server closes. The call returns -1,
// yet the lines before the cut are delivered, "..dotted" as ".dotted", and no end call follows.
TEST_F(NntpConnectionTest, DownloadGroupsUndoesDotStuffingAndNoticesACut) {
    ScriptedServer server("200 hi\r\n", [](const std::string& command) {
        if (command != "list ") return Reply{"200 ok\r\n"};
        // The second field closes the connection once these bytes are sent.
        return Reply{"215 list\r\n..dotted 1 1 y\r\nplain 2 1 y\r\n", true};
    });
    AddLocalServer(server.port());
    groupLines.clear();
    // A null name argument is accepted.
    EXPECT_EQ(DE_DownloadGroups(nullptr, CollectGroupLine), -1);
    EXPECT_EQ(groupLines, (Commands{".dotted 1 1 y", "plain 2 1 y"}));
}

// RecordFirewall is given to SetInstaller and records each call in these globals.
std::atomic<int> firewallInstalls{0};
std::string firewallUser;
uint16_t firewallPort = 0;
void RecordFirewall(const SockAddress& firewall, const char* user, const char*) {
    ++firewallInstalls;
    firewallUser = user;
    firewallPort = firewall.port();
}

// Several threads connect at once with a firewall set: it is installed exactly once, and later
// changes of the settings do not replace it.
TEST_F(NntpConnectionTest, FirewallIsInstalledOncePerProcess) {
    ScriptedServer server("200 hi\r\n", [](const std::string&) { return Reply{"200 ok\r\n"}; });
    AddLocalServer(server.port());
    // Connects before any firewall host is set and before the installer is registered, so this
    // connect cannot count as an install.
    std::unique_ptr<BufferSocket> direct = ConnectServer(engine(), 0);  // no firewall host yet
    EXPECT_TRUE(direct);
    direct.reset();
    engine().firewall().SetInstaller(RecordFirewall);
    // No port is given here; the test expects the installer to see 1080.
    NNTP_ConnectInstall("127.0.0.1", "fw-user", "fw-password");
    std::vector<std::thread> threads;
    std::atomic<int> connected{0};
    // Eight threads connect at once, so that several of them could try to install.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back(
            [this, &connected] { connected += ConnectServer(engine(), 0) != nullptr; });
    }
    for (std::thread& thread : threads) thread.join();
    // Settings changed after the install. The ninth connect must still work, with no second
    // installer call and the first user kept.
    NNTP_ConnectInstall("127.0.0.2", "other", nullptr);
    connected += ConnectServer(engine(), 0) != nullptr;
    EXPECT_EQ(connected, 9);
    EXPECT_EQ(firewallInstalls, 1);
    EXPECT_EQ(firewallUser, "fw-user");
    EXPECT_EQ(firewallPort, 1080);
    // Clears the settings so later tests do not connect with a firewall host set.
    NNTP_ConnectInstall("", "", "");
}

}  // namespace
}  // namespace gw::test
