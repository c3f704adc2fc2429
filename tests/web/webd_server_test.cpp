// The server's life: listening or reporting why not, access control from the first connection,
// idle and slow clients, many connections, a full queue, and a prompt shutdown.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>

#include "web/connection_queue.h"
#include "web_fixture.h"

namespace gw::test {
namespace {

class WebServer : public WebFixture {};

// Destroys the server on another thread and tells whether that ended within the bound.
bool DestroyedWithinBound(std::unique_ptr<cWebd> server) {
    // The server moves into the task, so its destructor runs on the async thread while this thread
    // waits at most kWaitBound.
    auto done = std::async(std::launch::async, [s = std::move(server)]() mutable { s.reset(); });
    return done.wait_for(kWaitBound) == std::future_status::ready;
}

bool IsListing(const HttpReply& reply) {
    return reply.status == 200 && reply.body.find("<TABLE") != std::string::npos;
}

// A denial is a 200 page, not an error status. Its text and the absence of a table tell it from a
// listing.
bool IsDenial(const HttpReply& reply) {
    return reply.status == 200 && reply.body.find("Access denied") != std::string::npos &&
           reply.body.find("<TABLE") == std::string::npos;
}

// A second server on a taken port must report EADDRINUSE and port 0. Its destruction at scope end
// must still complete, though it never listened.
TEST_F(WebServer, PortInUseIsReportedAndDestructionCompletes) {
    auto first = Serve();
    cWebd second(RootArgument().c_str(), first->Port(), 4, 0, {}, Ip("127.0.0.1"));
    EXPECT_FALSE(second.IsListening());
    EXPECT_EQ(second.ListenError(), EADDRINUSE);
    EXPECT_EQ(second.Port(), 0);
}

// The root argument is cut after its last slash, so root/sub/any-name serves root/sub. A relative
// "./sub/" is taken from the working directory. Refused are a path of 142 characters
// (ENAMETOOLONG), one with no slash, and "/" alone (both EINVAL).
TEST_F(WebServer, RootIsCutAtItsLastSlashAndNeverShortened) {
    Add("sub/inner.txt", "inner");
    Add("top.txt", "top");
    {
        std::string path = (root_ / "sub" / "any-name").string();
        cWebd server(path.c_str(), 0, 1, 0, {}, Ip("127.0.0.1"));
        ASSERT_TRUE(server.IsListening());
        EXPECT_EQ(Get(server.Port(), "/inner.txt").body, "inner");
    }
    {
        // The relative root below is read against the working directory set for this block.
        ScopedWorkingDir here(root_.path());
        cWebd server("./sub/", 0, 1, 0, {}, Ip("127.0.0.1"));
        ASSERT_TRUE(server.IsListening());
        EXPECT_EQ(Get(server.Port(), "/inner.txt").body, "inner");
    }
    const std::pair<std::string, int> refused[] = {
        {"/" + std::string(140, 'd') + "/", ENAMETOOLONG},
        {"DOWNLOAD", EINVAL},
        {"/", EINVAL},
    };
    for (const auto& [path, error] : refused) {
        cWebd server(path.c_str(), 0, 1, 0, {}, Ip("127.0.0.1"));
        EXPECT_FALSE(server.IsListening()) << path;
        EXPECT_EQ(server.ListenError(), error) << path;
    }
}

TEST_F(WebServer, AccessListHoldsFromTheFirstConnection) {
    Add("file.txt");
    struct Case {
        int enabled;
        std::vector<uint32_t> list;
        const char* client;
        bool admitted;
    };
    const Case cases[] = {
        {0, {}, "127.0.0.2", true},
        {1, {}, "127.0.0.2", false},
        {1, {}, "127.0.0.1", true},
        {1, {Ip("127.0.0.2")}, "127.0.0.2", true},
        {1, {Ip("127.0.0.3")}, "127.0.0.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.client) + (c.enabled ? " enabled" : " disabled"));
        auto server = Serve(1, c.enabled, c.list);
        HttpReply reply = Get(server->Port(), "/");
        HttpReply first = Get(server->Port(), "/", c.client);
        EXPECT_TRUE(c.admitted ? IsListing(first) : IsDenial(first)) << first.raw;
        EXPECT_TRUE(IsListing(reply));
    }
}

// Adding, clearing and disabling the list on a running server change who is admitted from the next
// connection on.
TEST_F(WebServer, AccessChangesTakeEffectForTheNextConnection) {
    Add("file.txt");
    auto server = Serve(1, 1);
    EXPECT_TRUE(IsDenial(Get(server->Port(), "/", "127.0.0.2")));
    server->AccessAdd(Ip("127.0.0.2"));
    EXPECT_TRUE(IsListing(Get(server->Port(), "/", "127.0.0.2")));
    server->AccessClear();
    EXPECT_TRUE(IsDenial(Get(server->Port(), "/", "127.0.0.2")));
    server->AccessEnable(0);
    EXPECT_TRUE(IsListing(Get(server->Port(), "/", "127.0.0.2")));
}

// With one worker, a connection that sends nothing and one stuck mid-line must not hold up a fresh
// Get. Destroying the server must then end promptly and close both.
TEST_F(WebServer, SilentAndSlowClientsDoNotStopOthers) {
    Add("file.txt");
    auto server = Serve(1);
    HttpConnection silent(server->Port());
    HttpConnection slow(server->Port());
    slow.Send("GET /fi");  // never finishes its line
    EXPECT_TRUE(IsListing(Get(server->Port(), "/")));
    EXPECT_TRUE(DestroyedWithinBound(std::move(server)));
    EXPECT_TRUE(silent.ClosedWithoutReply(std::chrono::seconds(1)));
    EXPECT_TRUE(slow.ClosedWithoutReply(std::chrono::seconds(1)));
}

// Left alone, both waiting connections are closed by the server within kWaitBound, and the server
// keeps answering afterwards.
TEST_F(WebServer, SilentAndSlowClientsAreClosedAfterTheirBound) {
    Add("file.txt");
    auto server = Serve(1);
    HttpConnection silent(server->Port());
    HttpConnection slow(server->Port());
    slow.Send("GET /fi");
    EXPECT_TRUE(silent.ClosedWithoutReply(kWaitBound));
    EXPECT_TRUE(slow.ClosedWithoutReply(kWaitBound));
    EXPECT_TRUE(IsListing(Get(server->Port(), "/")));
}

// With two workers, 120 open connections, one holding a partial request line, must still leave
// room to answer a new client.
TEST_F(WebServer, FreshClientServedWhile120ConnectionsAreOpen) {
    Add("file.txt");
    auto server = Serve(2);
    std::vector<std::unique_ptr<HttpConnection>> open;
    for (int i = 0; i < 120; ++i) open.push_back(std::make_unique<HttpConnection>(server->Port()));
    open[7]->Send("GET /fi");
    EXPECT_TRUE(IsListing(Get(server->Port(), "/")));
    EXPECT_TRUE(DestroyedWithinBound(std::move(server)));
}

// The queue between the listener and the workers, on its own: no worker can be kept busy from
// outside any more, since answers that wait on a client go to the sender.
TEST(ConnectionQueue, ConnectionBeyondAFullQueueIsClosedAtOnce) {
    // Fills the queue to kMaxWaiting with socketpairs, each counted by TryHold before it is
    // wrapped as held. One more Push is refused, Take returns connections first in, first out, and
    // after Stop, Take returns nothing.
    web::ConnectionLimits limits;
    web::ConnectionQueue queue;
    std::vector<int> clients;
    std::vector<int> served;  // the server's ends, in the order pushed
    auto push = [&] {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
        clients.push_back(ends[0]);
        served.push_back(ends[1]);
        EXPECT_EQ(limits.TryHold(0), web::ConnectionLimits::Verdict::Held);
        return queue.Push({web::HeldConnection(ends[1], 0, limits), {}});
    };
    for (size_t i = 0; i < web::ConnectionQueue::kMaxWaiting; ++i) EXPECT_TRUE(push());
    EXPECT_FALSE(push());
    char byte;
    // recv returning 0 without waiting shows the refused connection's server end was closed during
    // Push.
    EXPECT_EQ(recv(clients.back(), &byte, 1, MSG_DONTWAIT), 0) << "closed at once";
    for (size_t i = 0; i < web::ConnectionQueue::kMaxWaiting; ++i) {
        std::optional<web::WaitingConnection> taken = queue.Take();
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->held.fd(), served[i]);
        // Each taken connection is marked done before the next Take.
        queue.Done(taken->held.fd());
    }
    // After Stop, Take on the emptied queue returns an empty optional instead of waiting.
    queue.Stop();
    EXPECT_FALSE(queue.Take());
    for (int client : clients) close(client);
}

// Twelve workers that never got a connection must all stop within the bound when the server is
// destroyed.
TEST_F(WebServer, ManyIdleWorkersAllEnd) {
    EXPECT_TRUE(DestroyedWithinBound(Serve(12)));
}

// The reader takes no bytes after the first arrive, so the 64 MiB transfer is still under way when
// destruction starts. Destruction must end within the bound, and the reply must be shorter than
// the file.
TEST_F(WebServer, ShutdownCutsATransferInProgress) {
    Add("big.bin", std::string(64 << 20, 'b'));
    auto server = Serve(1);
    HttpConnection reader(server->Port());
    reader.Send(BrowserRequest("/big.bin"));
    pollfd started{reader.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&started, 1, static_cast<int>(kWaitBound.count() * 1000)), 1);
    EXPECT_TRUE(DestroyedWithinBound(std::move(server)));
    EXPECT_LT(reader.ReadReply().raw.size(), size_t{64} << 20);
}

}  // namespace
}  // namespace gw::test
