// Connects through a real SOCKS server (dante) on loopback: a granted connect carries the
// conversation both ways, a connect its rules block fails without reaching the destination.
#include <gtest/gtest.h>

#include "dante_firewall.h"
#include "loopback.h"
#include "sockets/sockets.h"

namespace gw::test {
namespace {

class DanteTest : public ::testing::Test {
  protected:
    DanteTest() : dante("127.0.0.1", ClosedPort(), blocked.port()) {
        InterSocket::UseFirewall(SockAddress("127.0.0.1", dante.port(), AF_INET), "gleanwire",
                                 "unused");
    }
    ~DanteTest() override { InterSocket::DisableFirewall(); }

    LoopbackListener blocked;  // a destination the firewall's rules refuse
    DanteFirewall dante;
};

TEST_F(DanteTest, GrantedConnectIsATunnelToTheDestination) {
    LoopbackListener destination;
    BufferSocket client(SOCK_STREAM);
    client.ConnectTo("127.0.0.1", destination.port());
    UniqueFd server = destination.Accept();
    SendAll(server.get(), "200 through the firewall\r\n");
    SetReceiveTimeout(static_cast<int>(client.sock()));
    char line[64];
    EXPECT_STREQ(client.Gets(line, 63), "200 through the firewall\r\n");
    client.Puts("MODE READER");
    char command[13] = {};
    ASSERT_EQ(recv(server.get(), command, 13, MSG_WAITALL), 13);
    EXPECT_EQ(std::string(command, 13), "MODE READER\r\n");

    // The far end sees the firewall, not the client.
    SockAddress peer(static_cast<unsigned int>(server.get()));
    sockaddr_in local{};
    client.LocalName(reinterpret_cast<sockaddr*>(&local), sizeof local);
    EXPECT_NE(peer.port(), ntohs(local.sin_port));
    EXPECT_NE(dante.Log().find("127.0.0.1." + std::to_string(destination.port())),
              std::string::npos)
        << dante.Log();
}

TEST_F(DanteTest, BlockedDestinationFailsTheConnect) {
    BufferSocket client(SOCK_STREAM);
    EXPECT_THROW(client.ConnectTo("127.0.0.1", blocked.port()), InterSocket::ConnectFail);
    EXPECT_NE(client.sock(), 0u);
    pollfd waiting{blocked.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0) << "the blocked destination was reached";
    EXPECT_NE(dante.Log().find("block("), std::string::npos) << dante.Log();
}

}  // namespace
}  // namespace gw::test
