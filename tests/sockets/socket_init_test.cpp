/*
 * Checks the start-up reference count in SocketInit::Count and the Installed flag. Each SocketInit
 * and each socket object holds one reference while it lives, and a failed socket creation keeps
 * none. The version recorded by the first start-up stays while later references come and go. Each
 * test reads its base count first, because other objects in the process may already hold
 * references.
 */
#include <gtest/gtest.h>

#include "sockets/sockets.h"

namespace gw::test {
namespace {

TEST(SocketInitTest, EverySocketHoldsOneStartupReference) {
    const int base = SocketInit::Count;
    {
        SocketInit first;
        EXPECT_EQ(SocketInit::Count, base + 1);
        EXPECT_NE(SocketInit::Installed, 0);
        {
            Socket socket(SOCK_STREAM, 0, AF_INET);
            Socket copy(socket);
            BufferSocket none;
            // Four references here: first, plus socket, its copy and the empty BufferSocket, which
            // counts even though it holds no handle.
            EXPECT_EQ(SocketInit::Count, base + 4);
        }
        EXPECT_EQ(SocketInit::Count, base + 1);
        EXPECT_NE(SocketInit::Installed, 0);
    }
    EXPECT_EQ(SocketInit::Count, base);
    if (base == 0) {
        EXPECT_EQ(SocketInit::Installed, 0);
    }
}

TEST(SocketInitTest, FailedSocketCreationKeepsNoReference) {
    const int base = SocketInit::Count;
    constexpr int kNoSuchFamily = 4242;
    EXPECT_THROW(Socket(SOCK_STREAM, 0, kNoSuchFamily), Socket::OpenFail);
    EXPECT_EQ(SocketInit::Count, base);
}

TEST(SocketInitTest, StartupRecordsItsVersionAndLaterReferencesLeaveIt) {
    SocketInit running(0x0202);
    // 0x0202 is recorded only when this object made the first reference; otherwise an earlier
    // start-up's version stays and is read below.
    if (SocketInit::Count == 1) {
        EXPECT_EQ(SocketInit::Version(), 0x0202);
        EXPECT_EQ(SocketInit::Data().version, 0x0202);
    }
    const unsigned short version = SocketInit::Version();
    { SocketInit zero(0); }
    EXPECT_NE(SocketInit::Installed, 0);
    EXPECT_EQ(SocketInit::Version(), version);
}

}  // namespace
}  // namespace gw::test
