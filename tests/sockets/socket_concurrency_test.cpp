#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "sockets/host_cache.h"
#include "sockets/sockets.h"
#include "wait_until.h"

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

// While it lives, the first name look-up is held until a second one has begun.
class HoldFirstNameLookup {
  public:
    HoldFirstNameLookup() {
        lookups_ = 0;
        wirelib::SetNameLookupHook(&Hold);
    }
    ~HoldFirstNameLookup() { wirelib::SetNameLookupHook(nullptr); }

    int lookups() const { return lookups_; }

  private:
    static void Hold(const char*) {
        if (++lookups_ == 1) WaitUntil([] { return lookups_ >= 2; }, std::chrono::seconds(10));
    }

    static inline std::atomic<int> lookups_{0};
};

// Two threads resolving a name nobody resolved before add it once, even when both missed the
// cache.
TEST(SocketConcurrencyTest, ConcurrentFirstResolutionsAddOneEntry) {
    const std::string name = FreshLocalhostSpelling();
    const int cached = SockAddress::CachedNameCount();
    int lookups = 0;
    {
        HoldFirstNameLookup hold;
        std::thread first([&name] { SockAddress(name.c_str(), 119, AF_INET); });
        std::thread second([&name] { SockAddress(name.c_str(), 119, AF_INET); });
        first.join();
        second.join();
        lookups = hold.lookups();
    }
    ASSERT_EQ(lookups, 2) << "one resolution came from the cache: the threads did not meet";
    EXPECT_EQ(SockAddress::CachedNameCount(), cached + 1);
}

}  // namespace
}  // namespace gw::test
