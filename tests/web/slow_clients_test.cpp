// Slow readers, slow senders and floods of connections over real sockets: each leaves a fresh
// client answered by the server's only worker, a reader that stops taking bytes is cut after the
// send bound, one that keeps taking them gets the whole file, and at the connection bounds the
// oldest idle connection gives way to the newest.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <thread>

#include "web/web_timing.h"
#include "web_fixture.h"

namespace gw::test {
namespace {

using std::chrono::milliseconds;

// Larger than what the kernel buffers between the server and a client whose receive buffer is
// kSmallReceiveBuffer, so the end of the file waits on the client.
constexpr size_t kBigFileSize = 16 << 20;
constexpr int kSmallReceiveBuffer = 64 << 10;
constexpr size_t kFloodSize = 600;  // beyond both connection bounds

class SlowClients : public WebFixture {
  protected:
    void SetUp() override { saved_ = web::CurrentWebTiming(); }
    void TearDown() override { web::SetWebTiming(saved_); }

    void SetSendBound(milliseconds bound) { web::SetWebTiming({bound}); }

    // A client that asked for the big file and has its first bytes.
    std::unique_ptr<HttpConnection> StartBigDownload(uint16_t port) {
        auto client = std::make_unique<HttpConnection>(port, "127.0.0.1", kSmallReceiveBuffer);
        client->Send(BrowserRequest("/big.bin"));
        pollfd started{client->fd(), POLLIN, 0};
        EXPECT_EQ(poll(&started, 1, static_cast<int>(milliseconds(kWaitBound).count())), 1);
        return client;
    }

    web::WebTiming saved_;
};

bool IsListing(const HttpReply& reply) {
    return reply.status == 200 && reply.body.find("<TABLE") != std::string::npos;
}

// The flood tests hold both ends of their connections in this process.
void AllowDescriptors(rlim_t wanted) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(SlowClients, ReaderThatStopsTakingBytesIsCutAfterTheSendBound) {
    Add("big.bin", std::string(kBigFileSize, 'b'));
    Add("file.txt");
    SetSendBound(milliseconds(300));
    auto server = Serve(1);
    // Reads nothing, or a few bytes now and then: both leave the server's sends stalled, since
    // the window it may fill reopens only once a whole segment is free.
    for (size_t bytesPerRead : {size_t{0}, size_t{16}}) {
        SCOPED_TRACE(bytesPerRead);
        auto reader = StartBigDownload(server->Port());
        EXPECT_TRUE(IsListing(Get(server->Port(), "/")));
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            char bytes[16];
            if (bytesPerRead > 0) recv(reader->fd(), bytes, bytesPerRead, MSG_DONTWAIT);
            ended = reader->EndedWithin(milliseconds(20));
        }
        EXPECT_TRUE(ended);
        HttpReply reply = reader->ReadReply();
        EXPECT_TRUE(reply.reset);
        EXPECT_LT(reply.body.size(), kBigFileSize);
    }
}

TEST_F(SlowClients, ReaderThatKeepsTakingBytesGetsTheWholeFile) {
    const std::string big(kBigFileSize, 'b');
    Add("big.bin", big);
    Add("file.txt");
    // The reader pauses after every piece, so the transfer outlasts the bound several times
    // over; each piece it takes renews the bound.
    constexpr size_t kPiece = 128 << 10;
    SetSendBound(milliseconds(1000));
    auto server = Serve(1);
    auto reader = StartBigDownload(server->Port());
    EXPECT_TRUE(IsListing(Get(server->Port(), "/")));
    std::string received;
    char chunk[kPiece];
    for (ssize_t count; (count = recv(reader->fd(), chunk, sizeof chunk, MSG_WAITALL)) > 0;) {
        received.append(chunk, static_cast<size_t>(count));
        std::this_thread::sleep_for(milliseconds(20));
    }
    const size_t bodyStart = received.find("\r\n\r\n") + 4;
    EXPECT_EQ(received.size() - bodyStart, big.size());
    EXPECT_TRUE(received.compare(bodyStart, std::string::npos, big) == 0);
}

TEST_F(SlowClients, FloodsBeyondTheBoundsLeaveAFreshClientAnswered) {
    Add("file.txt");
    AllowDescriptors(4 * kFloodSize);
    struct Case {
        const char* name;
        std::string sent;  // by each connection of the flood
        std::vector<const char*> sources;
    };
    const Case cases[] = {
        {"idle connections", "", {"127.0.0.1"}},
        {"unfinished request lines", "GET /fi", {"127.0.0.1"}},
        {"idle connections from many addresses",
         "",
         {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = Serve(1);
        std::vector<std::unique_ptr<HttpConnection>> flood;
        for (size_t i = 0; i < kFloodSize; ++i) {
            const char* source = c.sources[i * c.sources.size() / kFloodSize];
            flood.push_back(std::make_unique<HttpConnection>(server->Port(), source));
            if (!c.sent.empty()) flood.back()->Send(c.sent);
        }
        EXPECT_TRUE(IsListing(Get(server->Port(), "/")));
        EXPECT_TRUE(flood.front()->ClosedWithoutReply(kWaitBound));
        EXPECT_FALSE(flood.back()->EndedWithin(milliseconds(0)));
    }
}

}  // namespace
}  // namespace gw::test
