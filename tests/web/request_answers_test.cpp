// What the server answers to request lines, over real sockets: statuses, files, traversal.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "web_fixture.h"

namespace gw::test {
namespace {

class RequestAnswers : public WebFixture {};

// Lives outside the root. No reply, whatever its status, may contain it.
const char kSecret[] = "outside the root";

// The root holds a target for each answer: plain and nested files, a symlink that stays inside,
// symlinks to a directory and a file outside, a partial download, and a FIFO.
TEST_F(RequestAnswers, EachRequestLineGetsItsStatus) {
    TempDir outside;
    WriteFile(outside / "secret.txt", kSecret);
    Add("pictures/a/b.gif", "GIF89a");
    Add("file.bin", "bytes");
    Add(".x.bin.gwpart", "half");
    std::filesystem::create_directory_symlink(outside.path(), root_ / "out");
    std::filesystem::create_symlink(outside / "secret.txt", root_ / "leak.txt");
    std::filesystem::create_symlink("pictures/a/b.gif", root_ / "inside.gif");
    // A FIFO is expected to get 403, because opening one for reading would wait for a writer.
    mkfifo((root_ / "pipe").c_str(), 0644);
    auto server = Serve();

    struct Case {
        std::string request;
        int status;
        std::string body;  // the body, or "" when it must be empty; "*" for any
    };
    // HTTP/1.0 with an empty header makes each request complete in one send.
    const std::string version = " HTTP/1.0\r\n\r\n";
    // Traversal attempts answer 200 with an unchecked body instead of an error; the kSecret check
    // covers what they may reach. HEAD and POST get 401, and missing versions, hostless URLs,
    // overlong targets and binary bytes get 400.
    const Case cases[] = {
        {"GET /file.bin" + version, 200, "bytes"},
        {"GET /pictures/a/b.gif" + version, 200, "GIF89a"},
        {"GET http://127.0.0.1/pictures/a/b.gif" + version, 200, "GIF89a"},
        {"GET /inside.gif" + version, 200, "GIF89a"},
        {"GET /" + version, 200, "*"},
        {"GET /nothing-here" + version, 200, "*"},
        {"HEAD /" + version, 401, ""},
        {"POST /file.bin" + version, 401, ""},
        {"GET /../../../../etc/passwd" + version, 200, "*"},
        {"GET /%2e%2e/%2e%2e/etc/passwd" + version, 200, "*"},
        {"GET /.:./.:./.:./etc/passwd" + version, 200, "*"},
        {"GET /pictures/a/..\\..\\file.bin" + version, 200, "*"},
        {"GET /out/secret.txt" + version, 404, ""},
        {"GET /out/" + version, 404, ""},
        {"GET /leak.txt" + version, 404, ""},
        {"GET /.x.bin.gwpart" + version, 404, ""},
        {"GET /pipe" + version, 403, ""},
        {"GET /\r\n\r\n", 400, ""},
        {"GET\r\n\r\n", 400, ""},
        {"GET http://host" + version, 400, ""},
        {"GET /" + std::string(2000, 'a') + version, 400, ""},
        {std::string("GET /\x00\x01\xff", 8) + version, 400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        HttpReply reply = Exchange(server->Port(), c.request);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_FALSE(reply.reset);
        EXPECT_EQ(reply.raw.find(kSecret), std::string::npos);
        if (c.body != "*") {
            EXPECT_EQ(reply.body, c.body);
        }
        // Parse stores only header lines, so error answers must carry exactly two.
        if (c.status != 200) {
            EXPECT_EQ(reply.headers.size(), 2u) << "status, Date and Server lines only";
        }
    }
}

// 70000 bytes exceed one 65536-byte read, so the body is assembled from several receives. The
// first 19 bytes pin the status line, including the space after OK, and require Date to come next.
TEST_F(RequestAnswers, FileAnswerCarriesTypeAndLength) {
    Add("x.zip.jpg", std::string(70000, 'z'));
    auto server = Serve();
    HttpReply reply = Get(server->Port(), "/x.zip.jpg");
    EXPECT_EQ(reply.raw.substr(0, 19), "HTTP/1.1 200 OK \r\nD");
    EXPECT_EQ(reply.headers["Content-Type"], "application/zip");
    EXPECT_EQ(reply.headers["Content-Length"], "70000");
    EXPECT_EQ(reply.headers["Server"], "Zizevir Udezivozuz");
    EXPECT_EQ(reply.body, std::string(70000, 'z'));
}

// A client whose header lines arrive after the server has read the request line still gets
// every byte: closing with those lines unread would reset the connection and cut the answer.
TEST_F(RequestAnswers, OneMebibyteTwentyTimesIntact) {
    // A varying byte pattern makes a shifted or repeated span fail the comparison. One worker
    // makes every round go through the same worker.
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    Add("big.bin", bytes);
    auto server = Serve(1);
    const std::string request = BrowserRequest("/big.bin");
    // Offset just past the request line's CRLF: the first send carries the line alone, and the
    // header lines follow once the server has begun answering.
    const size_t lineEnd = request.find("\r\n") + 2;
    for (int round = 0; round < 20; ++round) {
        HttpConnection connection(server->Port());
        connection.Send(request.substr(0, lineEnd));
        pollfd answered{connection.fd(), POLLIN, 0};
        // Readable bytes show the server answered from the request line before the header lines
        // arrived.
        ASSERT_EQ(poll(&answered, 1, static_cast<int>(kWaitBound.count() * 1000)), 1);
        connection.Send(request.substr(lineEnd));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the answer lands unread
        HttpReply reply = connection.ReadReply();
        ASSERT_FALSE(reply.reset) << "round " << round;
        ASSERT_EQ(reply.body.size(), bytes.size()) << "round " << round;
        ASSERT_TRUE(reply.body == bytes) << "round " << round;
    }
}

TEST_F(RequestAnswers, FileOfMoreThanFourGibibytesGoesWhole) {
    // 4 GiB plus 5 bytes cannot be counted in 32 bits, so a 32-bit length or offset anywhere in
    // the sending path shows up as a wrong Content-Length or a short body.
    const off_t size = (off_t{4} << 30) + 5;
    const std::string tail = "TAIL!";
    {
        // Seeking past the end before writing the tail leaves a gap the filesystem may keep as a
        // hole instead of written data.
        std::ofstream out(root_ / "huge.bin", std::ios::binary);
        out.seekp(size - static_cast<off_t>(tail.size()));
        out << tail;
    }
    auto server = Serve();
    HttpConnection connection(server->Port());
    connection.Send(BrowserRequest("/huge.bin"));
    // Read the header, then count the body without keeping it.
    std::string head;
    char chunk[1 << 16];
    size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
        ssize_t n = recv(connection.fd(), chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0);
        head.append(chunk, static_cast<size_t>(n));
        headEnd = head.find("\r\n\r\n");
    }
    EXPECT_NE(head.find("Content-Length: 4294967301\r\n"), std::string::npos) << head;
    uint64_t received = 0;
    std::string last;
    // Keeps a running count and only the last five bytes, so the body is never held in memory.
    auto take = [&](const char* bytes, size_t n) {
        received += n;
        last.append(bytes, n);
        if (last.size() > tail.size()) last.erase(0, last.size() - tail.size());
    };
    // Bytes that arrived with the header after the blank line already belong to the body.
    take(head.data() + headEnd + 4, head.size() - headEnd - 4);
    for (ssize_t n; (n = recv(connection.fd(), chunk, sizeof chunk, 0)) > 0;) {
        take(chunk, static_cast<size_t>(n));
    }
    EXPECT_EQ(received, static_cast<uint64_t>(size));
    EXPECT_EQ(last, tail);
}

}  // namespace
}  // namespace gw::test
