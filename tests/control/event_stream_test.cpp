// The event stream over a real socket: what a page's EventSource receives, and a server that
// stops while a stream is open.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "control_fixture.h"
#include "wait_until.h"

namespace gw::test {
namespace {

using namespace std::chrono_literals;

// Each test gets its own server, started on a free port in front of a fresh RecordingBackend, so
// no stream or log line carries over from another test.
class EventStreamTest : public ControlFixture {
  protected:
    void SetUp() override { StartServer(); }

    // Opens the stream as the page does: with its session cookie.
    void Open(HttpConnection& connection) {
        // The stream request carries only this session cookie and no API key; the same request
        // without login is answered 401 below.
        const PageSession session = LogIn();
        // There is no Connection: close here, unlike the fixture's Request, because the reply is a
        // stream that stays open and is read straight off the socket by ReadUntil.
        connection.Send(
            "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: "
            "text/event-stream\r\nCookie: " +
            session.cookie + "\r\n\r\n");
    }

    // Everything received until `text` has come, or the bound has passed.
    static std::string ReadUntil(HttpConnection& connection, const std::string& text,
                                 std::string& received) {
        const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
        // The search covers everything received so far, including earlier calls' text, so a `text`
        // split across two chunks still matches. If it is already present, nothing is read.
        while (received.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd entry{connection.fd(), POLLIN, 0};
            // The 100 ms poll timeout makes the loop recheck the deadline at least ten times a
            // second. A timeout or poll error simply loops.
            if (poll(&entry, 1, 100) != 1) continue;
            char chunk[4096];
            ssize_t n = recv(connection.fd(), chunk, sizeof chunk, 0);
            // Zero means the server closed the connection, and a negative value means a receive
            // error. Either way the loop stops, and the caller's find checks report what did
            // arrive.
            if (n <= 0) break;
            received.append(chunk, static_cast<size_t>(n));
        }
        return received;
    }
};

TEST_F(EventStreamTest, DeliversStatusQueueAndNewLogLines) {
    backend.AddLogLine("Server: news.example.com");
    HttpConnection connection(server->port());
    Open(connection);
    std::string received;
    ReadUntil(connection, "event: log\n", received);
    ReadUntil(connection, "\n\n", received);
    EXPECT_TRUE(received.starts_with("HTTP/1.1 200")) << received;
    EXPECT_NE(received.find("Content-Type: text/event-stream"), std::string::npos);
    // The stream opens with an event-stream comment line right after the header block's blank
    // line, before any event.
    EXPECT_NE(received.find("\r\n: gleanwire events\n\n"), std::string::npos) << received;
    EXPECT_NE(received.find("event: status\ndata: {\"bytes_per_second\":1500,"), std::string::npos);
    EXPECT_NE(received.find("event: queue\ndata: {\"jobs\":[{"), std::string::npos);
    EXPECT_NE(received.find("event: log\ndata: {\"lines\":[{\"number\":1,\"text\":\"Server: "
                            "news.example.com\"}]}\n\n"),
              std::string::npos)
        << received;

    // Later: a second status, and what changed since.
    received.clear();
    // Both changes come after the stream is open, so they can only reach the page through later
    // events.
    backend.AddLogLine("Group: alt.binaries.test");
    backend.SetQueue({});
    ReadUntil(connection, "\"number\":2,\"text\":\"Group: alt.binaries.test\"}]}\n\n", received);
    EXPECT_NE(received.find("event: status\n"), std::string::npos) << received;
    EXPECT_NE(received.find("event: queue\ndata: {\"jobs\":[]}\n\n"), std::string::npos)
        << received;
    EXPECT_EQ(received.find("\"number\":1,"), std::string::npos) << received;
    // Only the log and the queue were touched, and the test expects no history event in this later
    // batch.
    EXPECT_EQ(received.find("event: history"), std::string::npos) << received;
}

TEST_F(EventStreamTest, RefusedWithoutLogin) {
    HttpReply reply = Send(Request("GET", "/api/v1/events"));
    EXPECT_EQ(reply.status, 401);
}

// The server is destroyed on another thread while a stream is open. WaitUntil polls the flag for
// up to kWaitBound, so a stop that does not come back in time shows as a failed expectation.
TEST_F(EventStreamTest, StoppingTheServerEndsOpenStreams) {
    HttpConnection connection(server->port());
    Open(connection);
    std::string received;
    // A status event must arrive first, so the stream is known to be live before the server goes.
    ReadUntil(connection, "event: status\n", received);
    ASSERT_NE(received.find("event: status\n"), std::string::npos);

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        server.reset();
        stopped = true;
    });
    const bool stoppedInTime = WaitUntil([&] { return stopped.load(); }, kWaitBound);
    stopper.join();
    EXPECT_TRUE(stoppedInTime);
    // On the client side, the socket must see the connection end within the same bound.
    EXPECT_TRUE(
        connection.EndedWithin(std::chrono::duration_cast<std::chrono::milliseconds>(kWaitBound)));
}

}  // namespace
}  // namespace gw::test
