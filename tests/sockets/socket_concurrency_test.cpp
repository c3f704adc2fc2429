#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "sockets/sockets.h"

namespace gw::test {
namespace {

// Web-server workers and the engine make, copy and drop sockets and resolve names at once:
// the start-up count must come back, the cache must hold one entry per name, and every thread
// must see whole addresses.
TEST(SocketConcurrencyTest, ThreadsMakeSocketsAndResolveNamesAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    const int references = SocketInit::Count;
    const int descriptors = OpenDescriptorCount();
    SockAddress("localhost", 1, AF_INET);
    const int cached = SockAddress::CachedNameCount();
    std::atomic<int> wrongAddresses{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                BufferSocket socket(SOCK_STREAM);
                BufferSocket copy(socket);
                InterSocket datagram(SOCK_DGRAM);
                SocketInit reference;
                const unsigned short port = static_cast<unsigned short>(t * kRounds + round + 1);
                SockAddress byName("localhost", port, AF_INET);
                SockAddress dotted("127.0.0.1", port, AF_INET);
                if (byName.ip(0) != INADDR_LOOPBACK || byName.port() != port ||
                    !(byName == dotted)) {
                    ++wrongAddresses;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(wrongAddresses, 0);
    EXPECT_EQ(SockAddress::CachedNameCount(), cached);
    EXPECT_EQ(SocketInit::Count, references);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// Two threads resolving a name nobody resolved before add it once.
TEST(SocketConcurrencyTest, ConcurrentFirstResolutionsAddOneEntry) {
    constexpr int kThreads = 4;
    const std::string name = FreshLocalhostSpelling();
    const int cached = SockAddress::CachedNameCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&name] { SockAddress(name.c_str(), 119, AF_INET); });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(SockAddress::CachedNameCount(), cached + 1);
}

}  // namespace
}  // namespace gw::test
