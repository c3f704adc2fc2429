/*
 * Exercises BufferSocket reading over a loopback ConnectedPair: Gets and ReadLine return lines, or
 * pieces no longer than the limit, and null at end of stream; HoldsLine and Length report what is
 * already buffered; PutBack pushes bytes in front of buffered data; Getc and Read drain the
 * buffer. One parameterised test walks the GetsCase rows, alternating Gets and ReadLine on the
 * same stream, and the remaining tests cover single scenarios and bad input such as a reset peer,
 * an endless line or no socket at all.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "sockets/sockets.h"

namespace gw::test {
namespace {

// Guard byte value; finding anything else after the limit means a write went past n + 1 bytes.
constexpr char kUntouched = '\x7f';

struct GetsCase {
    const char* name;
    std::string stream;  // sent, then the peer closes
    // The n handed to Gets and ReadLine; each call gets n + 1 bytes of room.
    int limit;
    int lentBuffer;  // size of a caller-supplied read buffer; 0 for the internal one
    std::vector<std::optional<std::string>> results;  // nullopt: Gets returns null
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const GetsCase& c, std::ostream* os) {
    *os << c.name;
}

class BufferSocketGetsTest : public ::testing::TestWithParam<GetsCase> {};

TEST_P(BufferSocketGetsTest, ReturnsLinesPiecesAndNullAtEnd) {
    const GetsCase& c = GetParam();
    ConnectedPair pair;
    std::vector<char> lent(c.lentBuffer);
    // The lent buffer is installed before any read, so every refill goes through it.
    if (c.lentBuffer > 0) pair.client.Buffer(lent.data(), c.lentBuffer);
    // The whole stream is sent and the peer closed before reading, so end of stream follows the
    // data.
    pair.SendAndClose(c.stream);

    // Gets and ReadLine take turns: they share one buffer, and ReadLine also counts.
    bool counted = false;
    for (const auto& expected : c.results) {
        std::vector<char> buf(c.limit + 2, kUntouched);  // n + 1 bytes and a guard
        // Odd-numbered results are read with ReadLine and even-numbered ones with Gets.
        counted = !counted;
        // -2 only fills count on Gets turns; it is never checked then.
        const int count = counted ? pair.client.ReadLine(buf.data(), c.limit) : -2;
        char* line =
            counted ? (count < 0 ? nullptr : buf.data()) : pair.client.Gets(buf.data(), c.limit);
        if (!expected) {
            EXPECT_EQ(line, nullptr);
            if (counted) {
                // ReadLine reports end of stream as -1.
                EXPECT_EQ(count, -1);
            }
            continue;
        }
        ASSERT_EQ(line, buf.data());
        EXPECT_EQ(std::string(line), *expected);
        if (counted) {
            EXPECT_EQ(count, static_cast<int>(expected->size()));
        }
        // n characters and a NUL occupy indexes 0 to n, so index n + 1 must still hold the guard.
        EXPECT_EQ(buf[c.limit + 1], kUntouched) << "wrote past n + 1 bytes";
    }
}

// Worked rows: with limit 5, "abcdefgh\n" comes as "abcde" then "fgh\n"; with limit 4, "abcd"
// fills a piece and the line feed comes alone; a limit of 0 yields "" and consumes nothing; a
// 4-byte lent buffer still assembles an 11-byte line across refills; text without a final line
// feed is dropped and null returned.
INSTANTIATE_TEST_SUITE_P(
    BufferSocket, BufferSocketGetsTest,
    ::testing::Values(
        GetsCase{"LongLineInPieces", "abcdefgh\n", 5, 0, {"abcde", "fgh\n", std::nullopt}},
        GetsCase{"CarriageReturnKept", "ab\r\n", 10, 0, {"ab\r\n", std::nullopt}},
        GetsCase{"LineFeedAloneAfterFullPiece", "abcd\n", 4, 0, {"abcd", "\n", std::nullopt}},
        GetsCase{"SeveralLines", "one\ntwo\n", 10, 0, {"one\n", "two\n", std::nullopt}},
        GetsCase{"UnfinishedLineLost", "abc", 10, 0, {std::nullopt, std::nullopt}},
        GetsCase{"UnfinishedLastLineLost", "ab\ncd", 10, 0, {"ab\n", std::nullopt, std::nullopt}},
        GetsCase{"ZeroLimitReadsNothing",
                 "x\n",
                 0,
                 0,
                 {
                     "",
                     "",
                 }},
        GetsCase{"LineAcrossRefillsOfLentBuffer",
                 "abcdefghij\nk\n",
                 20,
                 4,
                 {"abcdefghij\n", "k\n", std::nullopt}},
        GetsCase{"EmptyStream", "", 10, 0, {std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a line whose line feed is in the buffer counts: what the socket holds does not.
TEST(BufferSocketHoldsLineTest, OnlyAWholeBufferedLine) {
    ConnectedPair pair;
    SendAll(pair.peer.get(), "ab\ncd");
    EXPECT_FALSE(pair.client.HoldsLine()) << "nothing read yet";
    char buf[64];
    ASSERT_STREQ(pair.client.Gets(buf, 60), "ab\n");
    // The first Gets pulled all 5 bytes into the buffer and took 3, leaving "cd".
    EXPECT_EQ(pair.client.Length(), 2);
    EXPECT_FALSE(pair.client.HoldsLine()) << "cd without its line feed";
    SendAll(pair.peer.get(), "\nef\n");
    ASSERT_STREQ(pair.client.Gets(buf, 60), "cd\n");
    // "\nef\n" was sent before this Gets, so "ef\n" is left whole in the buffer.
    EXPECT_TRUE(pair.client.HoldsLine());
    ASSERT_STREQ(pair.client.Gets(buf, 60), "ef\n");
    EXPECT_FALSE(pair.client.HoldsLine());
}

// The look-ahead push-back of the header parser: a line read and handed back whole.
TEST(BufferSocketPutBackTest, ReturnsBytesInFrontOfBufferedData) {
    ConnectedPair pair;
    SendAll(pair.peer.get(), "0123456789\nrest\n");
    char buf[64];
    ASSERT_STREQ(pair.client.Gets(buf, 60), "0123456789\n");

    // Gets consumed 11 bytes, so 3 bytes fit in the freed space in front of "rest\n": 5 + 3 = 8.
    ASSERT_EQ(pair.client.PutBack("XYZ", 3), 0);
    EXPECT_EQ(pair.client.Length(), 8);
    EXPECT_STREQ(pair.client.Gets(buf, 60), "XYZrest\n");
}

TEST(BufferSocketPutBackTest, RefusesWhatDoesNotFitInFrontAndChangesNothing) {
    ConnectedPair pair;
    SendAll(pair.peer.get(), "0123456789\nrest\n");
    char buf[64];
    ASSERT_STREQ(pair.client.Gets(buf, 60), "0123456789\n");

    // 20 bytes exceed the 11 free in front, so PutBack returns -1 and leaves the buffer as it was.
    EXPECT_EQ(pair.client.PutBack("abcdefghijklmnopqrst", 20), -1);
    EXPECT_EQ(pair.client.Length(), 5);
    EXPECT_STREQ(pair.client.Gets(buf, 60), "rest\n");
}

TEST(BufferSocketPutBackTest, RefillsAnEmptyBufferAndPrecedesTheStream) {
    ConnectedPair pair;
    pair.SendAndClose("line\n");
    char buf[64];
    ASSERT_STREQ(pair.client.Gets(buf, 60), "line\n");

    // The buffer is empty after "line\n", so PutBack fills it from the start.
    ASSERT_EQ(pair.client.PutBack("again\n", 6), 0);
    EXPECT_EQ(pair.client.Length(), 6);
    EXPECT_STREQ(pair.client.Gets(buf, 60), "again\n");
    // The peer has closed, so once the pushed line is read the stream ends.
    EXPECT_EQ(pair.client.Gets(buf, 60), nullptr);
}

// An empty buffer takes at most its size - 1 bytes (they are stored with a NUL); more would
// run past a lent buffer into the caller's memory.
TEST(BufferSocketPutBackTest, EmptyBufferTakesAtMostSizeLessOne) {
    struct Case {
        int lentBuffer;  // 0: the internal buffer
        int n;
        int result;
    };
    // kBufferSize - 1 fits the internal buffer and kBufferSize does not; a lent buffer of 8 takes
    // 7 but not 8; a negative n is refused.
    for (const Case& c :
         {Case{0, BufferSocket::kBufferSize - 1, 0}, Case{0, BufferSocket::kBufferSize, -1},
          Case{8, 7, 0}, Case{8, 8, -1}, Case{8, -1, -1}}) {
        SCOPED_TRACE(testing::Message() << "buffer " << c.lentBuffer << ", n " << c.n);
        BufferSocket socket;
        // For the internal buffer this leaves only the guard byte, which must stay untouched as
        // well.
        std::vector<char> lent(c.lentBuffer + 1, kUntouched);  // one guard byte at the end
        if (c.lentBuffer > 0) socket.Buffer(lent.data(), c.lentBuffer);
        // Source is kBufferSize bytes long, so any n tried can be read from it.
        std::string bytes(BufferSocket::kBufferSize, 'p');

        EXPECT_EQ(socket.PutBack(bytes.data(), c.n), c.result);
        // A refused PutBack leaves Length at 0.
        EXPECT_EQ(socket.Length(), c.result == 0 ? c.n : 0);
        EXPECT_EQ(lent.back(), kUntouched);
    }
}

TEST(BufferSocketReadTest, GetcAndReadDrainTheBufferThenReportEnd) {
    ConnectedPair pair;
    // A leading 0xff byte checks that Getc returns 255 and not a negative value that could be
    // confused with end of stream.
    pair.SendAndClose(std::string("\xff") + "abc");
    char buf[16] = {};

    EXPECT_EQ(pair.client.Getc(), 0xff);
    EXPECT_EQ(pair.client.Read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
    // Asking for 16 bytes returns the single byte left, not an error.
    EXPECT_EQ(pair.client.Read(buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 'c');
    EXPECT_EQ(pair.client.Length(), 0);
    EXPECT_EQ(pair.client.Read(buf, sizeof buf), -1);
    EXPECT_EQ(pair.client.Getc(), -1);
}

TEST(BufferSocketBadInputTest, HugeLineWithoutLineEndComesInPiecesThenNull) {
    constexpr int kBytes = 100 * 1024;
    constexpr int kLimit = 1000;
    ConnectedPair pair;
    // Sent from another thread because 100 KiB may not fit the socket buffers; sending it all
    // before reading could block.
    std::thread sender([&] { pair.SendAndClose(std::string(kBytes, 'x')); });

    std::vector<char> buf(kLimit + 1);
    int pieces = 0;
    while (char* piece = pair.client.Gets(buf.data(), kLimit)) {
        ASSERT_EQ(std::string(piece), std::string(kLimit, 'x'));
        ++pieces;
    }
    sender.join();
    // 102400 / 1000 gives 102 full pieces; the last 400 bytes have no line feed and are dropped.
    EXPECT_EQ(pieces, kBytes / kLimit);
    EXPECT_EQ(pair.client.Gets(buf.data(), kLimit), nullptr);
}

TEST(BufferSocketBadInputTest, ResetInTheMiddleOfALineGivesNull) {
    ConnectedPair pair;
    SendAll(pair.peer.get(), "partial");
    // "partial" has no line end, so the reset peer leaves only an unfinished line behind.
    Reset(pair.peer);
    char buf[64];

    EXPECT_EQ(pair.client.Gets(buf, 60), nullptr);
    // Null again: the error is not turned into data on a later call.
    EXPECT_EQ(pair.client.Gets(buf, 60), nullptr);
    EXPECT_EQ(pair.client.Getc(), -1);
}

// Handle 0 means "no socket": reading it must not reach standard input.
TEST(BufferSocketBadInputTest, NoSocketReadsAsEndOfStream) {
    BufferSocket none;
    char buf[8];
    EXPECT_EQ(none.Gets(buf, 4), nullptr);
    EXPECT_EQ(none.Read(buf, 4), -1);
    // The lowercase read throws ReadFail where Read returns -1.
    EXPECT_THROW(none.read(buf, 4), Socket::ReadFail);
}

}  // namespace
}  // namespace gw::test
