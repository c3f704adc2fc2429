/*
 * Checks who owns a socket's handle. Copying or assigning a socket passes the handle to the
 * target, and Close and release give it up; in every case the handle must be closed exactly once.
 * ExpectClosedExactlyOnce runs each hand-over and then puts a new file on the freed descriptor
 * number, so that a second close by the old owner would show. Further tests cover assignment over
 * a live handle, self-assignment, buffered bytes carried by a BufferSocket copy, handles kept
 * above the standard streams, and BufferSize setting only the sizes it is given.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <type_traits>

#include "loopback.h"
#include "sockets/sockets.h"

namespace gw::test {
namespace {

bool IsOpen(int fd) {
    // F_GETFD fails with -1 on a descriptor that is not open, so this tells open from closed
    // without changing the descriptor.
    return fcntl(fd, F_GETFD) != -1;
}

// Makes a socket, lets `handOver` give its handle away to something that is gone when it
// returns, and checks that the handle was closed then and that the old owner, destroyed
// afterwards, does not close the descriptor number again (by then it names another file).
template <typename Sock>
void ExpectClosedExactlyOnce(const std::function<Sock()>& make,
                             const std::function<void(Sock&)>& handOver) {
    int fd = -1;
    UniqueFd reused;
    {
        Sock source = make();
        fd = static_cast<int>(source.sock());
        // An ASSERT in a void helper returns only from this helper; the caller's next case still
        // runs.
        ASSERT_TRUE(IsOpen(fd));
        handOver(source);
        EXPECT_FALSE(IsOpen(fd)) << "the new owner did not close the handle";
        // dup takes the lowest free number, and the assert checks that this is fd, just freed;
        // otherwise the check below would look at an unrelated descriptor.
        reused.reset(dup(STDERR_FILENO));
        ASSERT_EQ(reused.get(), fd);
    }
    // reused still owns fd here, so fd can be closed only if the destroyed source closed its old
    // number a second time.
    EXPECT_TRUE(IsOpen(fd)) << "the old owner closed the handle a second time";
}

// A copy takes the handle from its source, so a source the caller may not change cannot give it.
static_assert(!std::is_copy_constructible_v<Socket> && !std::is_copy_assignable_v<Socket>);
static_assert(!std::is_copy_constructible_v<BufferSocket> &&
              !std::is_copy_assignable_v<BufferSocket>);

TEST(SocketOwnershipTest, CopyAssignmentCloseAndReleaseCloseTheHandleOnce) {
    auto makeSocket = [] { return Socket(SOCK_STREAM, 0, AF_INET); };
    auto makeInter = [] { return InterSocket(SOCK_STREAM); };
    auto makeBuffer = [] { return BufferSocket(SOCK_STREAM); };

    SCOPED_TRACE("Socket");
    // The copy takes the handle from s and, as it goes at the end of the lambda, closes it.
    ExpectClosedExactlyOnce<Socket>(makeSocket, [](Socket& s) { Socket copy(s); });
    ExpectClosedExactlyOnce<Socket>(makeSocket, [](Socket& s) {
        Socket target;
        target = s;
    });
    ExpectClosedExactlyOnce<Socket>(makeSocket, [](Socket& s) {
        s.Close();
        // After Close, sock() reads 0, the value for "no socket", so the destructor has nothing to
        // close.
        EXPECT_EQ(s.sock(), 0u);
    });
    // release passes the handle to a UniqueFd, which closes it when the lambda returns.
    ExpectClosedExactlyOnce<Socket>(makeSocket, [](Socket& s) { UniqueFd mine(s.release()); });

    SCOPED_TRACE("InterSocket");
    ExpectClosedExactlyOnce<InterSocket>(makeInter, [](InterSocket& s) { InterSocket copy(s); });
    ExpectClosedExactlyOnce<InterSocket>(makeInter, [](InterSocket& s) {
        InterSocket target;
        target = s;
    });

    SCOPED_TRACE("BufferSocket");
    ExpectClosedExactlyOnce<BufferSocket>(makeBuffer,
                                          [](BufferSocket& s) { BufferSocket copy(s); });
    ExpectClosedExactlyOnce<BufferSocket>(makeBuffer, [](BufferSocket& s) {
        BufferSocket target;
        target = s;
    });
}

TEST(SocketOwnershipTest, AssignmentClosesTheTargetsOwnHandle) {
    Socket source(SOCK_STREAM, 0, AF_INET);
    Socket target(SOCK_DGRAM, 0, AF_INET);
    int old = static_cast<int>(target.sock());

    target = source;
    EXPECT_FALSE(IsOpen(old));
    EXPECT_EQ(target.sock(), source.sock());
}

TEST(SocketOwnershipTest, SelfAssignmentKeepsTheHandle) {
    BufferSocket socket(SOCK_STREAM);
    int fd = static_cast<int>(socket.sock());
    BufferSocket& alias = socket;

    // Assigning a socket to itself must keep its handle open and unchanged rather than close it as
    // an ordinary assignment target would.
    socket = alias;
    EXPECT_TRUE(IsOpen(fd));
    EXPECT_EQ(socket.sock(), static_cast<unsigned int>(fd));
}

// A copied BufferSocket reads the bytes its source had buffered, from its own buffer.
TEST(SocketOwnershipTest, BufferSocketCopyCarriesTheBufferedBytes) {
    ConnectedPair pair;
    pair.SendAndClose("first\nsecond\n");
    char buf[32];
    // The first Gets leaves "second\n" in the client's buffer; the copy takes it over, and the
    // assignment passes it on again.
    ASSERT_STREQ(pair.client.Gets(buf, 30), "first\n");

    BufferSocket copy(pair.client);
    BufferSocket assigned;
    assigned = copy;
    char* start = nullptr;
    assigned.Buffer(&start);
    char* copyStart = nullptr;
    copy.Buffer(&copyStart);
    // Different buffer starts show that each object reads from a buffer of its own, not from a
    // shared one.
    EXPECT_NE(start, copyStart);
    EXPECT_STREQ(assigned.Gets(buf, 30), "second\n");
    // The peer has closed after "second\n", so the next Gets returns null.
    EXPECT_EQ(assigned.Gets(buf, 30), nullptr);
}

// Handle 0 means "no socket", and 1 and 2 are the standard streams: a socket made while they
// are closed must still land above them.
TEST(SocketOwnershipTest, HandlesStayAboveTheStandardStreams) {
    LoopbackListener listener;
    // A dup of the listener's descriptor, so the listener and server each close their own.
    InterSocket server(static_cast<unsigned int>(dup(listener.fd())));
    UniqueFd saved[3];
    for (int fd = 0; fd < 3; ++fd) {
        // Each standard stream is saved at number 3 or above; closing 0 to 2 then leaves the
        // lowest numbers free, where a new socket or an accepted one would land if nothing kept it
        // above them.
        saved[fd].reset(fcntl(fd, F_DUPFD_CLOEXEC, 3));
        close(fd);
    }

    unsigned int created = 0, connected = 0, accepted = 0;
    bool stdioStayedClosed = false;
    {
        Socket plain(SOCK_DGRAM, 0, AF_INET);
        created = plain.sock();
        InterSocket client(SOCK_STREAM);
        client.ConnectTo(Loopback(listener.port()));
        connected = client.sock();
        InterSocket peer(server.Accept());
        accepted = peer.sock();
        // Checked before the streams are restored, so that no socket made in this block took over
        // 0, 1 or 2.
        stdioStayedClosed = !IsOpen(0) && !IsOpen(1) && !IsOpen(2);
    }
    // dup2 puts the saved streams back on 0 to 2; the saved copies close when `saved` goes.
    for (int fd = 0; fd < 3; ++fd) dup2(saved[fd].get(), fd);

    EXPECT_GE(created, 3u);
    EXPECT_GE(connected, 3u);
    EXPECT_GE(accepted, 3u);
    EXPECT_TRUE(stdioStayedClosed);
}

TEST(SocketOwnershipTest, BufferSizeSetsOnlyTheNonzeroSizes) {
    struct Case {
        uint32_t receive;
        uint32_t send;
    };
    auto option = [](const Socket& s, int name) {
        int value = 0;
        socklen_t length = sizeof value;
        // sock() is called on a const reference, hence the const_cast.
        getsockopt(static_cast<int>(const_cast<Socket&>(s).sock()), SOL_SOCKET, name, &value,
                   &length);
        return value;
    };
    for (const Case& c : {Case{0, 0}, Case{20480, 0}, Case{0, 20480}, Case{1024, 65536}}) {
        SCOPED_TRACE(testing::Message() << c.receive << " / " << c.send);
        Socket socket(SOCK_STREAM, 0, AF_INET);
        int receiveBefore = option(socket, SO_RCVBUF);
        int sendBefore = option(socket, SO_SNDBUF);

        socket.BufferSize(c.receive, c.send);
        // The kernel may adjust the size it stores, so the test checks only whether the value
        // changed, not whether it equals the request.
        EXPECT_EQ(option(socket, SO_RCVBUF) != receiveBefore, c.receive != 0);
        EXPECT_EQ(option(socket, SO_SNDBUF) != sendBefore, c.send != 0);
    }

    Socket none;
    // With both sizes 0 the socket without a handle is never asked; a nonzero size reaches it and
    // throws OptionFail.
    EXPECT_NO_THROW(none.BufferSize(0, 0)) << "sizes of 0 must make no call";
    EXPECT_THROW(none.BufferSize(1024, 0), Socket::OptionFail);
}

}  // namespace
}  // namespace gw::test
