// The SOCKS 4 exchange byte for byte, against a scripted firewall on loopback: the request as
// sent, the reply as read, and what the socket is left with after a grant or a refusal.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "loopback.h"
#include "sockets/sockets.h"
#include "sockets/socks_firewall.h"

namespace gw::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned short kNntpPort = 119;
const std::string kGranted("\x00\x5a\x00\x00\x00\x00\x00\x00", 8);
const std::string kRejected("\x00\x5b\x00\x00\x00\x00\x00\x00", 8);

// The request for 127.0.0.1 port 119 with this user id.
std::string RequestTo119(const std::string& userId) {
    return std::string("\x04\x01\x00\x77\x7f\x00\x00\x01", 8) + userId + '\0';
}

// Reads one request: the 8 fixed bytes, then the user id up to its NUL.
std::string ReadRequest(int fd) {
    std::string request;
    char byte;
    while (recv(fd, &byte, 1, 0) == 1) {
        request += byte;
        if (request.size() > 8 && byte == '\0') break;
    }
    return request;
}

// A scripted firewall on loopback; every test leaves the process-wide switch off.
class SocksStubTest : public ::testing::Test {
  protected:
    void UseStub(const char* userId = "") {
        InterSocket::UseFirewall(SockAddress("127.0.0.1", firewall.port(), AF_INET), userId,
                                 "never-sent");
    }
    void TearDown() override {
        InterSocket::DisableFirewall();
        wirelib::SetSocksReplyWait(wirelib::kDefaultSocksReplyWait);
    }

    // Starts a connect to 127.0.0.1:119 through the stub on another thread.
    std::future<void> ConnectLater(BufferSocket& client) {
        return std::async(std::launch::async,
                          [&client] { client.ConnectTo("127.0.0.1", kNntpPort); });
    }

    LoopbackListener firewall;
};

TEST_F(SocksStubTest, RequestCarriesPortAddressAndUserIdCutToFit) {
    const std::string longId(127, 'u');
    struct Case {
        const char* name;
        std::string userId;
        std::string expected;
    };
    for (const Case& c : {Case{"empty user id: 9 bytes", "", RequestTo119("")},
                          Case{"short user id", "fw-user", RequestTo119("fw-user")},
                          Case{"127 characters: cut to 119", longId,
                               RequestTo119(longId.substr(0, InterSocket::kMaxSocksUserId))}}) {
        SCOPED_TRACE(c.name);
        UseStub(c.userId.c_str());
        BufferSocket client(SOCK_STREAM);
        std::future<void> connect = ConnectLater(client);
        UniqueFd peer = firewall.Accept();
        EXPECT_EQ(ReadRequest(peer.get()), c.expected);
        SendAll(peer.get(), kGranted);
        EXPECT_NO_THROW(connect.get());
    }
    EXPECT_EQ(RequestTo119("").size(), 9u);
    EXPECT_EQ(RequestTo119(longId.substr(0, InterSocket::kMaxSocksUserId)).size(), 128u);
}

// The reply and the server's greeting often arrive together: the greeting must not be lost.
TEST_F(SocksStubTest, GreetingInTheReplysPacketIsTheFirstLine) {
    UseStub();
    BufferSocket client(SOCK_STREAM);
    std::future<void> connect = ConnectLater(client);
    UniqueFd peer = firewall.Accept();
    ReadRequest(peer.get());
    SendAll(peer.get(), kGranted + "200 news ready\r\n");
    connect.get();
    SetReceiveTimeout(static_cast<int>(client.sock()));
    char line[64];
    EXPECT_STREQ(client.Gets(line, 63), "200 news ready\r\n");
    client.Puts("QUIT");
    char quit[6] = {};
    ASSERT_EQ(recv(peer.get(), quit, 6, MSG_WAITALL), 6);
    EXPECT_EQ(std::string(quit, 6), "QUIT\r\n");
}

// A refusal, a firewall that closes, and one that never answers all fail the connect, and each
// leaves the socket ready to connect again.
TEST_F(SocksStubTest, FailedNegotiationsThrowAndLeaveTheSocketReusable) {
    wirelib::SetSocksReplyWait(300ms);
    struct Case {
        const char* name;
        void (*firewallSide)(UniqueFd& peer);
        void (*check)(std::future<void>& connect);
    };
    for (const Case& c : {
             Case{"rejected (91)", [](UniqueFd& p) { SendAll(p.get(), kRejected); },
                  [](std::future<void>& f) { EXPECT_THROW(f.get(), InterSocket::ConnectFail); }},
             Case{"closed before the reply", [](UniqueFd& p) { p.reset(); },
                  [](std::future<void>& f) { EXPECT_THROW(f.get(), InterSocket::ConnectFail); }},
             Case{"closed after one byte",
                  [](UniqueFd& p) {
                      SendAll(p.get(), std::string(1, '\0'));
                      p.reset();
                  },
                  [](std::future<void>& f) { EXPECT_THROW(f.get(), InterSocket::ConnectFail); }},
             Case{
                 "never answers", [](UniqueFd&) {},
                 [](std::future<void>& f) { EXPECT_THROW(f.get(), InterSocket::ConnectTimedOut); }},
         }) {
        SCOPED_TRACE(c.name);
        UseStub();
        BufferSocket client(SOCK_STREAM);
        std::future<void> connect = ConnectLater(client);
        UniqueFd peer = firewall.Accept();
        ReadRequest(peer.get());
        c.firewallSide(peer);
        c.check(connect);
        EXPECT_NE(client.sock(), 0u);

        // Reopened: the same object connects again, and this time the firewall grants it.
        connect = ConnectLater(client);
        UniqueFd again = firewall.Accept();
        ReadRequest(again.get());
        SendAll(again.get(), kGranted);
        EXPECT_NO_THROW(connect.get());
    }
}

TEST_F(SocksStubTest, UnreachableFirewallAndDatagramsFailLikeTheDirectPath) {
    InterSocket::UseFirewall(SockAddress("127.0.0.1", ClosedPort(), AF_INET), "", "");
    InterSocket stream(SOCK_STREAM);
    EXPECT_THROW(stream.ConnectTo("127.0.0.1", kNntpPort), InterSocket::ConnectRefused);
    EXPECT_NE(stream.sock(), 0u);

    UseStub();
    InterSocket bound(INADDR_LOOPBACK, 0, SOCK_DGRAM);
    EXPECT_THROW(bound.ConnectTo("127.0.0.1", kNntpPort), int);
    InterSocket unbound(SOCK_DGRAM);
    EXPECT_THROW(unbound.ConnectTo("127.0.0.1", kNntpPort), int);
    pollfd waiting{firewall.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0) << "nothing may reach the firewall";
}

TEST_F(SocksStubTest, DisableFirewallMakesTheNextConnectDirect) {
    UseStub();
    InterSocket::DisableFirewall();
    LoopbackListener destination;
    BufferSocket client(SOCK_STREAM);
    client.ConnectTo("127.0.0.1", destination.port());
    UniqueFd peer = destination.Accept();
    SendAll(peer.get(), "200 direct\r\n");
    char line[32];
    EXPECT_STREQ(client.Gets(line, 31), "200 direct\r\n");
    pollfd waiting{firewall.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0) << "the firewall was asked after all";
}

}  // namespace
}  // namespace gw::test
