// The accept loop on two loopback addresses at once, its limits, and its failures.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "loopback.h"
#include "sockets/multi_server.h"

namespace gw::test {
namespace {

sockaddr_in At(const char* ip, unsigned short port) {
    sockaddr_in address = Loopback(port);
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

// The local address of every accepted connection, in order; guarded by mutex.
struct Accepted {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> where;
    bool throwNext = false;

    bool WaitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(kWaitSeconds),
                                [&] { return where.size() >= count; });
    }
};

// Answers each connection with the address it came in on, then closes it (it owns the handle).
int Answer(void* server, unsigned int handle) {
    auto* accepted = static_cast<Accepted*>(static_cast<MultiServer*>(server)->Context());
    UniqueFd connection(static_cast<int>(handle));
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(connection.get(), reinterpret_cast<sockaddr*>(&local), &length);
    char ip[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &local.sin_addr, ip, sizeof ip);
    std::lock_guard lock(accepted->mutex);
    accepted->where.push_back(ip);
    accepted->changed.notify_all();
    if (std::exchange(accepted->throwNext, false)) throw 1;
    SendAll(connection.get(), ip);
    return 0;
}

std::string Visit(const char* ip, unsigned short port) {
    UniqueFd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in target = At(ip, port);
    if (connect(client.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        return "refused";
    }
    return ReadToEnd(client.get());
}

TEST(MultiServerTest, ServesEveryAddressWhileOthersAreIdle) {
    const unsigned short first = ClosedPort(), second = ClosedPort();
    const sockaddr_in addresses[] = {At("127.0.0.1", first), At("127.0.0.2", second)};
    Accepted accepted;
    {
        MultiServer server(addresses, 2, Answer, &accepted);
        EXPECT_EQ(server.Count(), 2);
        // The second address first, while nothing comes to the first.
        EXPECT_EQ(Visit("127.0.0.2", second), "127.0.0.2");
        EXPECT_EQ(Visit("127.0.0.1", first), "127.0.0.1");
        // A callback that throws costs only its own connection.
        accepted.throwNext = true;
        Visit("127.0.0.2", second);
        EXPECT_EQ(Visit("127.0.0.2", second), "127.0.0.2");
        EXPECT_EQ(Visit("127.0.0.2", first), "refused") << "bound to its address only";
        ASSERT_TRUE(accepted.WaitFor(4));
    }
    // Destroyed: the thread has ended and the listening sockets are closed.
    EXPECT_EQ(Visit("127.0.0.1", first), "refused");
    EXPECT_EQ(Visit("127.0.0.2", second), "refused");
}

TEST(MultiServerTest, RefusesWhatItCannotServeAndReleasesWhatItTook) {
    Accepted accepted;
    std::vector<sockaddr_in> many(MultiServer::kMaxAddresses + 1, At("127.0.0.1", 1));
    EXPECT_THROW(MultiServer(many.data(), static_cast<int>(many.size()), Answer, &accepted),
                 MultiServer::TooManyAddresses);

    LoopbackListener taken;
    const unsigned short free = ClosedPort();
    const sockaddr_in clash[] = {At("127.0.0.1", free), At("127.0.0.1", taken.port())};
    EXPECT_THROW(MultiServer(clash, 2, Answer, &accepted), InterSocket::BindFail);
    EXPECT_EQ(Visit("127.0.0.1", free), "refused") << "the first listener was left open";

    const sockaddr_in anyPort[] = {At("127.0.0.2", 0)};
    EXPECT_THROW(MultiServer(anyPort, 1, Answer, &accepted), InterSocket::BindFail);
}

}  // namespace
}  // namespace gw::test
