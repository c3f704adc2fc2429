// The parts of the dialogs that work without a window: how typed values are read and checked,
// the group-list download against the test news server, the group filter, and the server list
// changes that must touch the right entry.
#include <chrono>
#include <filesystem>
#include <future>

#include "app/group_filter.h"
#include "app/group_list_download.h"
#include "app/number_text.h"
#include "app/servers.h"
#include "app/servers_dialog.h"
#include "app/settings_dialogs.h"
#include "app_fixture.h"
#include "engine/nntp_connection.h"
#include "stunnel.h"
#include "test_certificates.h"
#include "tools/newsserver/fault_plan.h"
#include "tools/newsserver/news_server.h"
#include "wait_until.h"

namespace gw::test {
namespace {

// Time limit for every WaitUntil in these tests. A download or filter that never finishes fails
// its test after 20 seconds instead of hanging the run.
constexpr auto kBound = std::chrono::seconds(20);

TEST(TypedValues, PortsAreWholeNumbersFrom1To65535) {
    EXPECT_EQ(ParseInRange("119", kServerPort), std::optional<std::uint32_t>(119));
    EXPECT_EQ(ParseInRange(" 563 ", kServerPort), std::optional<std::uint32_t>(563));
    EXPECT_EQ(ParseInRange("65535", kServerPort), std::optional<std::uint32_t>(65535));
    // The list covers values just outside the range (0, 65536), a sign, trailing letters and the
    // empty string. It also has 18446744073709551617, which is 2^64+1: if it were read into a
    // 64-bit unsigned value and wrapped, it would come out as 1 and look like a valid port.
    for (const char* bad : {"0", "65536", "65655", "12ab", "", "-1", "+80", "119 120", "1000000",
                            "18446744073709551617"}) {
        EXPECT_FALSE(ParseInRange(bad, kServerPort)) << bad;
    }
}

TEST(TypedValues, FirewallAddressesAreWholeAddressesOrHostNames) {
    for (const char* good : {"10.0.0.1", "fw.example.net", "fw-1", "localhost"}) {
        EXPECT_TRUE(IsFirewallAddress(good)) << good;
    }
    // Refused here: a dotted address with three or five parts, a part above 255, an empty label
    // (fw..net), a label starting with a hyphen, a trailing dot, a space, an underscore and the
    // empty string.
    for (const char* bad : {"10.0.0", "10.0.0.1.2", "300.1.1.1", "fw..net", "-fw.net", "fw.net.",
                            "a b", "fw_net", ""}) {
        EXPECT_FALSE(IsFirewallAddress(bad)) << bad;
    }
}

TEST(TypedValues, CertificatePinsAre64HexDigits) {
    const std::string hex(64, 'A');
    std::string colons;
    // Builds the same 64 digits as 32 pairs joined by colons ("AA:AA:...:AA", 95 characters), so
    // both spellings of a pin are tested.
    for (size_t at = 0; at < hex.size(); at += 2) colons += (at ? ":" : "") + hex.substr(at, 2);
    EXPECT_TRUE(IsTlsPin(hex));
    EXPECT_TRUE(IsTlsPin(colons));
    EXPECT_FALSE(IsTlsPin(hex.substr(1)));
    // 63 digits plus a 'g' is 64 characters long but still refused, so the length alone is not
    // enough to pass.
    EXPECT_FALSE(IsTlsPin(hex.substr(1) + "g"));
    EXPECT_FALSE(IsTlsPin(""));
}

TEST(TypedValues, AccessListKeepsTheAddressesInTheOrderTyped) {
    EXPECT_EQ(AccessListTokens("10.0.0.2 bogus\r\n 10.0.0.1\n\n"),
              (std::vector<std::string>{"10.0.0.2", "10.0.0.1"}));
    EXPECT_TRUE(AccessListTokens(" \n").empty());
}

TEST(GroupFilterMatch, SubstringWithExactCaseOrEverything) {
    EXPECT_TRUE(MatchesFilter("alt.binaries", "bin"));
    EXPECT_FALSE(MatchesFilter("alt.binaries", "BIN"));
    // A filter starting with '*' matches a name that does not contain "nothing", so the test
    // expects it to match every name, as the empty filter does.
    EXPECT_TRUE(MatchesFilter("alt.binaries", "*nothing"));
    EXPECT_TRUE(MatchesFilter("alt.binaries", ""));
}

class GroupListTest : public AppTest {
  protected:
    // The spool directory is created and the server started before the server is registered,
    // because DE_AddServer needs the port the server got. The entry has no user name and no
    // password.
    GroupListTest() {
        std::filesystem::create_directories(dir_ / "spool");
        server_.Start();
        DE_AddServer("127.0.0.1", "", "", server_.port());
    }

    // Each Take is treated as returning only names not handed out before, so the names are
    // appended. The flags are overwritten each time, so the last Take decides them. Polling stops
    // once finished is set, or fails at kBound.
    GroupListDownload::Progress RunToEnd(GroupListDownload& download) {
        GroupListDownload::Progress all;
        EXPECT_TRUE(WaitUntil(
            [&] {
                GroupListDownload::Progress taken = download.Take();
                all.names.insert(all.names.end(), taken.names.begin(), taken.names.end());
                all.finished = taken.finished;
                all.complete = taken.complete;
                all.error = taken.error;
                return all.finished;
            },
            kBound));
        return all;
    }

    testnews::NewsServer server_{dir_ / "spool"};
};

TEST_F(GroupListTest, TheWholeListLandsInTheFileAndInBatches) {
    // 3000 groups arrive in several batches. The check on the last name shows the final batch is
    // not lost.
    server_.GenerateGroups(3000);
    GroupListDownload download;
    ASSERT_TRUE(download.Start());
    const GroupListDownload::Progress progress = RunToEnd(download);
    EXPECT_TRUE(progress.complete);
    EXPECT_EQ(progress.error, "");
    ASSERT_EQ(progress.names.size(), 3000u);
    EXPECT_EQ(progress.names[2999], testnews::GeneratedGroupName(2999));
    const std::string list = ReadFile("GROUPS.LST");
    // GROUPS.LST holds one line per group, with the groups in server order.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3000);
    EXPECT_TRUE(list.starts_with(testnews::GeneratedGroupName(0) + "\n"));
}

TEST_F(GroupListTest, OneDownloadAtATimeAndAStoppedOneKeepsThePreviousList) {
    WriteFile("GROUPS.LST", "old.group\n");
    server_.GenerateGroups(100000);
    // 100000 lines at 1 ms each take about 100 seconds, far longer than kBound. The download is
    // therefore certain to be running when Stop is called.
    server_.DelayEveryLine(std::chrono::milliseconds(1));
    GroupListDownload download;
    GroupListDownload second;
    ASSERT_TRUE(download.Start());
    // The second object is refused while the first runs, so the one-at-a-time rule holds across
    // instances and not just within one.
    EXPECT_FALSE(second.Start());
    // Waiting for a first batch makes Stop interrupt a transfer that is already under way.
    ASSERT_TRUE(WaitUntil([&] { return !download.Take().names.empty(); }, kBound));
    download.Stop();
    EXPECT_FALSE(download.running());
    EXPECT_EQ(ReadFile("GROUPS.LST"), "old.group\n");
    // The stopped download leaves neither its partial list nor its temporary .part file behind.
    EXPECT_FALSE(std::filesystem::exists("GROUPS.LST.part"));
    EXPECT_TRUE(second.Start()) << "free again once the first has ended";
    second.Stop();
}

// "Done" on a server that stopped answering returns at once, not after the read time-out.
TEST_F(GroupListTest, StopEndsAWaitOnASilentServer) {
    // A one-hour read time-out means only Stop can end the wait within the 30 seconds allowed
    // below.
    DE_SetReadTimeout(3600);
    server_.SilenceAfterGreeting();
    GroupListDownload download;
    ASSERT_TRUE(download.Start());
    // Waiting for the connection puts Stop against a read that is already blocked.
    ASSERT_TRUE(WaitUntil([&] { return server_.Connections().size() == 1; }, kBound));
    // Stop runs on its own thread so the test can time it instead of hanging with it.
    auto stopped = std::async(std::launch::async, [&] { download.Stop(); });
    const bool ended = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The default time-out is restored before the assertion, so a failure does not leave the
    // one-hour value set.
    DE_SetReadTimeout(kDefaultReadTimeoutSeconds);
    if (!ended) server_.Stop();  // closing the connection ends the wait, so the test ends
    ASSERT_TRUE(ended) << "Stop waited on the silent server";
    EXPECT_FALSE(download.running());
}

TEST_F(GroupListTest, ARefusedConnectionIsExplained) {
    // With the server stopped before Start, the connection is refused, and no GROUPS.LST may be
    // created.
    server_.Stop();
    GroupListDownload download;
    ASSERT_TRUE(download.Start());
    const GroupListDownload::Progress progress = RunToEnd(download);
    EXPECT_FALSE(progress.complete);
    EXPECT_EQ(progress.error,
              "News Server refused connection - please check your server configuration and try "
              "again");
    EXPECT_FALSE(std::filesystem::exists("GROUPS.LST"));
}

// Through stunnel with a throw-away CA: the message names the server, the reason and what to
// do, and no attempt gets through to the server behind the tunnel.
TEST_F(GroupListTest, ARefusedCertificateIsExplainedWithWhatToDo) {
    if (!std::filesystem::exists(kStunnelPath)) GTEST_SKIP() << "stunnel4 missing";
    const TestCa ca(dir_.path(), "test-ca");
    const TestCa unknown_ca(dir_.path(), "unknown-ca");
    const CertificateFiles unknown = unknown_ca.Issue("unknown", {"localhost"});
    // Only `ca` is trusted, through the environment variable. `unknown` comes from a CA that is
    // never trusted.
    ScopedEnv trusted(kTrustedCaVariable, ca.certificate().c_str());
    struct Case {
        const char* what;
        CertificateFiles certificate;
        std::string pin;
        std::string reason;
        bool pin_advice;  // the message gives the TlsPin value that accepts the certificate
    };
    // The first case has a trusted issuer but the wrong host name, so no pin advice is given. The
    // other two use the untrusted certificate, unpinned and then pinned to 64 zeros, and both must
    // name its fingerprint.
    const Case cases[] = {
        {"another host", ca.Issue("other", {"news.other.invalid"}), "",
         "the certificate is for another host name (it names news.other.invalid)", false},
        {"an unknown CA", unknown, "", "the certificate's issuer is unknown", true},
        {"another certificate pinned", unknown, std::string(64, '0'),
         "the certificate is not the pinned one", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Stunnel tunnel(dir_.path(), c.certificate, server_.port());
        ServerEntry* entry = nullptr;
        ASSERT_EQ(DE_GetServer(0, &entry), 0);
        *entry = {"localhost", "", "", tunnel.port(), true, c.pin};
        GroupListDownload download;
        ASSERT_TRUE(download.Start());
        const GroupListDownload::Progress progress = RunToEnd(download);
        EXPECT_FALSE(progress.complete);
        EXPECT_TRUE(
            progress.error.starts_with("Server localhost:" + std::to_string(tunnel.port()) +
                                       ": TLS connection to localhost refused: " + c.reason))
            << progress.error;
        const std::string pin = "set TlsPin to " + ColonFingerprint(unknown.certificate) +
                                " to accept this certificate.";
        EXPECT_EQ(progress.error.ends_with(pin), c.pin_advice) << progress.error;
    }
    EXPECT_TRUE(server_.Connections().empty()) << "an attempt got through";
    EXPECT_FALSE(std::filesystem::exists("GROUPS.LST"));
}

TEST_F(GroupListTest, TheFilterShowsTheSortedMatchesOfTheNewestText) {
    // The first line has words after the name, and only "b.two" must be kept. The lines are out of
    // order, so the result shows they are sorted.
    WriteFile("GROUPS.LST", "b.two extra words\nc.three\na.one\nb.twenty\n");
    GroupFilter filter("./GROUPS.LST");
    filter.Start();
    std::optional<std::vector<std::string>> shown;
    // Take yields a value only when a new result is ready, so the loop waits for it.
    ASSERT_TRUE(WaitUntil([&] { return (shown = filter.Take()).has_value(); }, kBound));
    EXPECT_EQ(*shown, (std::vector<std::string>{"a.one", "b.twenty", "b.two", "c.three"}));
    filter.SetFilter("b.tw");
    ASSERT_TRUE(WaitUntil([&] { return (shown = filter.Take()).has_value(); }, kBound));
    EXPECT_EQ(*shown, (std::vector<std::string>{"b.twenty", "b.two"}));
    // loaded() still counts all 4 names read, not the 2 that match "b.tw".
    EXPECT_EQ(filter.loaded(), 4u);
}

class ServerListTest : public AppTest {
  protected:
    std::unique_ptr<CredentialStore> credentials_ = Credentials();
};

// Three entries where index 2 is the second a.example, on port 3. Removing by index must keep the
// first a.example, on port 1. Removing by host could take either one.
TEST_F(ServerListTest, RemovingByIndexTakesThatEntryWhenHostsRepeat) {
    DE_AddServer("a.example", "", "", 1);
    DE_AddServer("b.example", "", "", 2);
    DE_AddServer("a.example", "", "", 3);
    ASSERT_EQ(RemoveServerAt(2), 0);
    ServerEntry* server = nullptr;
    ASSERT_EQ(ServerCount(), 2);
    DE_GetServer(0, &server);
    EXPECT_EQ(server->port, 1);
    DE_GetServer(1, &server);
    EXPECT_EQ(server->host, "b.example");
    EXPECT_EQ(RemoveServerAt(5), -1);
}

TEST_F(ServerListTest, AHostStillListedKeepsItsStoredValues) {
    DE_AddServer("a.example", "user", "pw", 1);
    DE_AddServer("a.example", "", "", 2);
    ASSERT_TRUE(SaveServers(*credentials_, notices_));
    const std::string key = std::string(kServersKey) + "\\a.example";
    // Entry 0 still lists a.example, so forgetting the host keeps its stored user name and
    // password.
    RemoveServerAt(1);
    ForgetServer("a.example", *credentials_);
    EXPECT_EQ(Text(key.c_str(), "Userid"), "user");
    EXPECT_EQ(credentials_->Lookup(ServerCredential("a.example")), "pw");
    // Once no entry lists the host, forgetting it clears every value under its key and its stored
    // password.
    RemoveServerAt(0);
    ForgetServer("a.example", *credentials_);
    EXPECT_EQ(Text(key.c_str(), "Userid"), std::nullopt);
    for (const char* name : {"Port", "Level", "Connections", "Enabled", "Pipeline"}) {
        EXPECT_EQ(Dword(key.c_str(), name), std::nullopt) << name;
    }
    EXPECT_EQ(credentials_->Lookup(ServerCredential("a.example")), std::nullopt);
}

}  // namespace
}  // namespace gw::test
