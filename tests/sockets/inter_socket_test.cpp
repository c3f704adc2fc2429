/*
 * Exercises InterSocket and BufferSocket against real loopback endpoints: each ConnectTo form, the
 * separate exception types for refused, failed and unresolvable connects, listening and rebinding
 * a fixed port, datagram send and receive, and readiness checks. Each test builds its own
 * LoopbackListener or ConnectedPair from loopback.h, so the far end is a plain descriptor that the
 * test drives directly. LocalPort reads a socket's bound port through LocalName, which lets the
 * tests compare ports the system chose.
 */
#include <gtest/gtest.h>

#include <string>

#include "loopback.h"
#include "platform/win_errors.h"
#include "sockets/sockets.h"

namespace gw::test {
namespace {

// Port 0 lets the system choose a port for a datagram socket. A stream socket given it stays
// unbound, as DatagramSocketsListenWithoutACall checks.
constexpr unsigned short kAnyPort = 0;
// INADDR_LOOPBACK is in host byte order, and the tests compare it directly with SockAddress::ip
// results.
constexpr uint32_t kLoopbackIp = INADDR_LOOPBACK;

// Converts the network-order sin_port to host order. An unbound socket reports 0, which the stream
// case below expects.
unsigned short LocalPort(InterSocket& socket) {
    sockaddr_in local{};
    socket.LocalName(reinterpret_cast<sockaddr*>(&local), sizeof local);
    return ntohs(local.sin_port);
}

TEST(SocketConnectTest, RefusedConnectLeavesTheSocketReadyToConnectAgain) {
    BufferSocket client(SOCK_STREAM);
    // ClosedPort was listening a moment ago and is now closed, so the connect is refused at once
    // instead of timing out.
    EXPECT_THROW(client.ConnectTo("127.0.0.1", ClosedPort()), InterSocket::ConnectRefused);
    // The refused attempt must leave a live handle, so that the same object can connect again
    // below.
    EXPECT_NE(client.sock(), 0u);

    LoopbackListener listener;
    // The second attempt goes through name resolution, not the dotted form used above.
    client.ConnectTo("localhost", listener.port());
    UniqueFd peer = listener.Accept();
    SendAll(peer.get(), "200 ready\r\n");
    char line[32];
    EXPECT_STREQ(client.Gets(line, 30), "200 ready\r\n");
}

TEST(SocketConnectTest, EveryConnectFormReachesTheListener) {
    LoopbackListener listener;
    const unsigned short port = listener.port();
    struct Case {
        const char* name;
        void (*connect)(InterSocket&, unsigned short);
    };
    // Each case connects a fresh InterSocket through one ConnectTo overload. A SockAddress built
    // from the client's handle must then show the listener's port and 127.0.0.1.
    for (const Case& c : {
             Case{"name", [](InterSocket&s, unsigned short p) { s.ConnectTo("localhost", p); }},
             Case{"ip", [](InterSocket&s, unsigned short p) { s.ConnectTo(kLoopbackIp, p); }},
             Case{"sockaddr_in", [](InterSocket&s, unsigned short p) { s.ConnectTo(Loopback(p)); }},
             Case{"SockAddress",
                  [](InterSocket&s, unsigned short p) {
                      s.ConnectTo(SockAddress("127.0.0.1", p, AF_INET));
                  }},
         }) {
        SCOPED_TRACE(c.name);
        InterSocket client(SOCK_STREAM);
        c.connect(client, port);
        // Accepting every connection keeps the listener's backlog from filling up across the
        // cases.
        UniqueFd peer = listener.Accept();
        SockAddress remote(client.sock());
        EXPECT_EQ(remote.port(), port);
        EXPECT_EQ(remote.ip(0), kLoopbackIp);
    }
}

TEST(SocketConnectTest, FailuresRaiseTheirOwnExceptionTypes) {
    InterSocket client(SOCK_STREAM);
    // A default-constructed SockAddress cannot be reached; the failure must be ConnectFail, not a
    // refusal.
    EXPECT_THROW(client.ConnectTo(SockAddress()), InterSocket::ConnectFail);
    // An empty host throws BadName, and an unknown service throws the resolver's code as a plain
    // int.
    EXPECT_THROW(client.ConnectTo("", kAnyPort), SockAddress::BadName);
    EXPECT_THROW(client.ConnectTo("127.0.0.1", "no-such-service"), int);
    // The ConnectFail handler comes first, so a refusal thrown as ConnectFail, or as a type
    // derived from it, fails the test.
    try {
        client.ConnectTo(kLoopbackIp, ClosedPort());
        ADD_FAILURE() << "connected to a closed port";
    } catch (const InterSocket::ConnectFail&) {
        ADD_FAILURE() << "a refusal must be told apart from other failures";
    } catch (const InterSocket::ConnectRefused&) {
    }
}

// The web server's path: bind to a port, accept, answer through a BufferSocket on the
// accepted handle, and bind the same port again after a restart.
TEST(SocketListenTest, ServesAConnectionAndRebindsTheSamePort) {
    // The same fixed port is bound on both runs. The second run proves a restart can bind it while
    // the first run's server-closed connection sits in TIME_WAIT.
    const unsigned short port = ClosedPort();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "restart");
        InterSocket server(kLoopbackIp, port, SOCK_STREAM);
        server.Listen(InterSocket::kDefaultBacklog);
        EXPECT_EQ(LocalPort(server), port);

        BufferSocket browser(SOCK_STREAM);
        browser.ConnectTo(kLoopbackIp, port);
        // Receive timeouts bound every Gets below to kWaitSeconds, so a lost reply fails the test
        // instead of hanging it.
        SetReceiveTimeout(static_cast<int>(browser.sock()));
        browser.Puts("GET / HTTP/1.0");

        // ListenAccept returns the accepted handle, which the BufferSocket takes over for the
        // reply.
        BufferSocket connection(server.ListenAccept(InterSocket::kDefaultBacklog));
        SetReceiveTimeout(static_cast<int>(connection.sock()));
        char line[64];
        // The request arrives with CRLF, so Puts ends the line itself.
        ASSERT_STREQ(connection.Gets(line, 60), "GET / HTTP/1.0\r\n");
        connection.Printf("HTTP/1.0 %d OK\r\n", 200);
        connection.Close();  // the server closes first and keeps the TIME_WAIT
        EXPECT_STREQ(browser.Gets(line, 60), "HTTP/1.0 200 OK\r\n");
        // After the server's close, Gets reports end of stream as nullptr.
        EXPECT_EQ(browser.Gets(line, 60), nullptr);
    }
}

// Descriptor count and SocketInit::Count are taken before the failing constructors. Both must be
// unchanged afterwards, so every failure path closes its handle and drops its startup reference.
TEST(SocketListenTest, BindFailureReleasesTheHandleAndTheStartupReference) {
    LoopbackListener occupied;
    int descriptors = OpenDescriptorCount();
    int references = SocketInit::Count;

    EXPECT_THROW(InterSocket("127.0.0.1", occupied.port(), SOCK_STREAM), InterSocket::BindFail);
    EXPECT_THROW(BufferSocket(SockAddress(kLoopbackIp, occupied.port(), AF_INET), SOCK_STREAM),
                 InterSocket::BindFail);
    EXPECT_THROW(InterSocket("", kAnyPort, SOCK_STREAM), SockAddress::BadName);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(SocketInit::Count, references);
}

// Only datagram sockets bind to port 0; a stream socket stays unbound until it listens.
TEST(SocketListenTest, DatagramSocketsListenWithoutACall) {
    InterSocket datagram("127.0.0.1", kAnyPort, SOCK_DGRAM);
    EXPECT_NE(LocalPort(datagram), 0);
    // Listen must skip listen() for a datagram socket. Accept still fails with AcceptFail.
    EXPECT_NO_THROW(datagram.Listen(5)) << "listen on a datagram socket would fail";
    EXPECT_THROW(datagram.Accept(), InterSocket::AcceptFail);

    InterSocket stream("127.0.0.1", kAnyPort, SOCK_STREAM);
    EXPECT_EQ(LocalPort(stream), 0);
}

TEST(SocketDatagramTest, SendToAndRecvFromCarryTheSender) {
    InterSocket receiver("127.0.0.1", kAnyPort, SOCK_DGRAM);
    InterSocket sender("127.0.0.1", kAnyPort, SOCK_DGRAM);
    SetReceiveTimeout(static_cast<int>(receiver.sock()));

    // The receiver's port comes from LocalPort because the system chose it. SendTo returns the
    // byte count.
    EXPECT_EQ(sender.SendTo("ping", 4, SockAddress(kLoopbackIp, LocalPort(receiver), AF_INET)), 4);
    char buf[16];
    SockAddress from;
    // RecvFrom fills from with the sender's address, which must match the sender's own bound port.
    EXPECT_EQ(receiver.RecvFrom(buf, sizeof buf, from), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    EXPECT_EQ(from.port(), LocalPort(sender));
    EXPECT_EQ(from.ip(0), kLoopbackIp);
}

// A bound datagram socket connects without binding again and keeps its port.
TEST(SocketDatagramTest, ConnectedDatagramSocketWritesFromItsBoundPort) {
    InterSocket receiver("127.0.0.1", kAnyPort, SOCK_DGRAM);
    InterSocket sender("127.0.0.1", kAnyPort, SOCK_DGRAM);
    SetReceiveTimeout(static_cast<int>(receiver.sock()));
    // The port is read before ConnectTo. The datagram must arrive from it, which shows that
    // connecting did not bind again.
    const unsigned short senderPort = LocalPort(sender);

    sender.ConnectTo(kLoopbackIp, LocalPort(receiver));
    EXPECT_EQ(sender.write("pong", 4), 4);
    char buf[16];
    SockAddress from;
    EXPECT_EQ(receiver.RecvFrom(buf, sizeof buf, from), 4);
    EXPECT_EQ(from.port(), senderPort);
}

TEST(SocketDatagramTest, NameAndReceiveErrorsThrowTheWinsockCode) {
    InterSocket unconnected(SOCK_STREAM);
    sockaddr_in address{};
    try {
        // Name and receive failures throw the numeric Winsock code as an int; an unconnected
        // socket has no peer, giving WSAENOTCONN.
        unconnected.RemoteName(reinterpret_cast<sockaddr*>(&address), sizeof address);
        ADD_FAILURE() << "an unconnected socket has no peer";
    } catch (int code) {
        EXPECT_EQ(code, WSAENOTCONN);
    }
    // A default-constructed InterSocket makes RecvFrom and LocalName throw an int code too.
    InterSocket none;
    SockAddress from;
    char buf[4];
    EXPECT_THROW(none.RecvFrom(buf, sizeof buf, from), int);
    EXPECT_THROW(none.LocalName(reinterpret_cast<sockaddr*>(&address), sizeof address), int);
}

TEST(SocketReadinessTest, ReadokAndWriteokReportReadinessWithoutThrowing) {
    ConnectedPair pair;
    // readok(0) polls without waiting; nothing has arrived yet, so it returns 0.
    EXPECT_EQ(pair.client.readok(0), 0);
    EXPECT_EQ(pair.client.writeok(kWaitSeconds), 1);
    SendAll(pair.peer.get(), "x");
    // Once the peer has sent a byte, readok reports 1 within the bound.
    EXPECT_EQ(pair.client.readok(kWaitSeconds), 1);

    Socket none;
    // A Socket without a handle reports -1 from both checks instead of throwing.
    EXPECT_EQ(none.readok(0), -1);
    EXPECT_EQ(none.writeok(0), -1);
}

}  // namespace
}  // namespace gw::test
