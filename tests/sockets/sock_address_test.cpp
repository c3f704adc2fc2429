/*
 * Tests SockAddress resolution and comparison: dotted forms skip the name cache, and names are
 * cached once per exact spelling and reused with a new port. Services resolve by name,
 * unresolvable hosts throw BadName, and out-of-range entry indexes are ignored. CachedNameCount is
 * read before each step, so the tests measure growth of the shared cache, not its absolute size.
 */
#include <gtest/gtest.h>

#include <string>

#include "loopback.h"
#include "platform/win_errors.h"
#include "sockets/sockets.h"

namespace gw::test {
namespace {

constexpr uint32_t kLoopbackIp = INADDR_LOOPBACK;

TEST(SocketAddressTest, DottedAddressesBypassTheCache) {
    int cached = SockAddress::CachedNameCount();
    for (const char* dotted : {"127.0.0.1", "127.1", "0x7f.0.0.1"}) {
        SCOPED_TRACE(dotted);
        SockAddress address(dotted, 119, AF_INET);
        EXPECT_EQ(address.AddressCount(), 1);
        EXPECT_EQ(address.ip(0), kLoopbackIp);
        EXPECT_EQ(address.port(), 119);
    }
    EXPECT_EQ(SockAddress::CachedNameCount(), cached);
}

TEST(SocketAddressTest, NamesAreCachedOnceAndServedWithTheNewPort) {
    // A spelling never used before in this process, so the first lookup must add exactly one cache
    // entry.
    const std::string name = FreshLocalhostSpelling();
    const int cached = SockAddress::CachedNameCount();
    SockAddress first(name.c_str(), 119, AF_INET);
    EXPECT_EQ(SockAddress::CachedNameCount(), cached + 1);
    ASSERT_GE(first.AddressCount(), 1);
    EXPECT_LE(first.AddressCount(), SockAddress::kMaxAddresses);
    EXPECT_EQ(first.ip(0), kLoopbackIp);

    // Same name with a new port: served from the cache, with only the port replaced.
    SockAddress again(name.c_str(), 8080, AF_INET);
    EXPECT_EQ(SockAddress::CachedNameCount(), cached + 1) << "a cached name was looked up again";
    EXPECT_EQ(again.port(), 8080);
    EXPECT_EQ(again.AddressCount(), first.AddressCount());
    EXPECT_EQ(again.ip(0), first.ip(0));

    // The comparison is case-sensitive: another spelling is another entry.
    SockAddress upper(FreshLocalhostSpelling().c_str(), 119, AF_INET);
    EXPECT_EQ(SockAddress::CachedNameCount(), cached + 2);
    EXPECT_EQ(upper.ip(0), kLoopbackIp);
}

TEST(SocketAddressTest, ServicesResolveThroughTheServicesDatabase) {
    // nntp maps to 119/tcp in the services database.
    SockAddress nntp("127.0.0.1", "nntp", "tcp");
    EXPECT_EQ(nntp.port(), 119);
    EXPECT_EQ(nntp.ip(0), kLoopbackIp);
    try {
        SockAddress("127.0.0.1", "no-such-service", "tcp");
        ADD_FAILURE() << "an unknown service resolved";
    } catch (int code) {
        // An unknown service throws WSANO_DATA as an int.
        EXPECT_EQ(code, WSANO_DATA);
    }
}

TEST(SocketAddressTest, UnresolvableHostsThrowBadName) {
    EXPECT_THROW(SockAddress("", 119, AF_INET), SockAddress::BadName);
    EXPECT_THROW(SockAddress(static_cast<const char*>(nullptr), 119, AF_INET),
                 SockAddress::BadName);
}

TEST(SocketAddressTest, EqualityComparesPortAndFirstEntry) {
    SockAddress a(kLoopbackIp, 119, AF_INET);
    EXPECT_TRUE(a == SockAddress(kLoopbackIp, 119, AF_INET));
    EXPECT_FALSE(a == SockAddress(kLoopbackIp, 120, AF_INET));
    EXPECT_FALSE(a == SockAddress(kLoopbackIp + 1, 119, AF_INET));
    EXPECT_TRUE(SockAddress() == a) << "an empty address matches any";
}

TEST(SocketAddressTest, EntriesOutsideTheArrayAreNeverTouched) {
    SockAddress address(kLoopbackIp, 119, AF_INET);
    // Index kMaxAddresses and -1 lie outside the array, so setting them must change nothing, and
    // reading past the end gives 0.
    address.ip(0x0a000001, SockAddress::kMaxAddresses);
    address.ip(0x0a000001, -1);
    EXPECT_EQ(address.ip(SockAddress::kMaxAddresses), 0u);
    EXPECT_EQ(address.ip(0), kLoopbackIp);
    EXPECT_EQ(address.port(), 119);
    EXPECT_EQ(address.AddressCount(), 1);
}

}  // namespace
}  // namespace gw::test
