/*
 * Exercises BufferSocket writing over a loopback ConnectedPair: Printf formats into a buffer of
 * kPrintfBufferSize and cuts what does not fit, Puts adds a CRLF, Putc sends one byte, and none of
 * them touch the read buffer. The peer reads until the client closes to compare exactly what
 * arrived, and a peer that is gone must make each writer throw WriteFail.
 */
#include <gtest/gtest.h>

#include <string>

#include "loopback.h"
#include "sockets/sockets.h"

namespace gw::test {
namespace {

TEST(BufferSocketOutputTest, PrintfCutsAt1023Characters) {
    // One byte of the Printf buffer holds the NUL, so at most size - 1 characters are sent; the
    // lengths tested straddle that limit.
    constexpr int kMaxText = BufferSocket::kPrintfBufferSize - 1;
    for (int length : {0, 1, kMaxText - 1, kMaxText, kMaxText + 1, 5000}) {
        SCOPED_TRACE(length);
        ConnectedPair pair;
        std::string text;
        for (int i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        int expected = std::min(length, kMaxText);

        EXPECT_EQ(pair.client.Printf("%s", text.c_str()), expected);
        // Closing lets ReadToEnd on the peer see end of stream.
        pair.client.Close();
        EXPECT_EQ(ReadToEnd(pair.peer.get()), text.substr(0, expected));
    }
}

TEST(BufferSocketOutputTest, PutsPrintfAndPutcWriteStraightToThePeer) {
    ConnectedPair pair;
    SendAll(pair.peer.get(), "unread\n");
    char first;
    ASSERT_EQ(pair.client.Read(&first, 1), 1);

    // The return of 14 counts only the text, although the peer also receives the CRLF.
    EXPECT_EQ(pair.client.Puts("GROUP alt.test"), 14);
    // "ARTICLE " 8 + "42 " 3 + "<id@host>" 9 + CRLF 2 = 22.
    EXPECT_EQ(pair.client.Printf("ARTICLE %u %s\r\n", 42u, "<id@host>"), 22);
    // Only the low byte of 0x100 + '.' is sent.
    EXPECT_EQ(pair.client.Putc(0x100 + '.'), 1);
    // 7 bytes of "unread\n" minus the one read leaves 6.
    EXPECT_EQ(pair.client.Length(), 6) << "output must not touch the read buffer";
    pair.client.Close();

    EXPECT_EQ(ReadToEnd(pair.peer.get()), "GROUP alt.test\r\nARTICLE 42 <id@host>\r\n.");
}

// A peer that went away must not kill the process with SIGPIPE: the write throws instead.
TEST(BufferSocketOutputTest, WritingToAVanishedPeerThrowsWriteFail) {
    constexpr int kMaxAttempts = 1000;
    struct Case {
        const char* name;
        void (*write)(BufferSocket&);
    };
    for (const Case& c : {
             Case{"Printf", [](BufferSocket& s) { s.Printf("QUIT %d\r\n", 1); }},
             Case{"Puts", [](BufferSocket& s) { s.Puts("QUIT"); }},
             Case{"Putc", [](BufferSocket& s) { s.Putc('Q'); }},
         }) {
        SCOPED_TRACE(c.name);
        ConnectedPair pair;
        // Closes the peer before any write.
        pair.peer.reset();
        bool thrown = false;
        // Early writes may still land in the send buffer, so the write is repeated until one fails
        // or the attempts run out.
        for (int attempt = 0; attempt < kMaxAttempts && !thrown; ++attempt) {
            try {
                c.write(pair.client);
            } catch (const Socket::WriteFail&) {
                thrown = true;
            }
        }
        EXPECT_TRUE(thrown);
    }
}

}  // namespace
}  // namespace gw::test
