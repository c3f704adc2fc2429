// Uuencoded line test, line decoder and begin-line parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/decoders.h"

namespace gw {
namespace {

// "Hello, World!" is 13 bytes: five groups, the last carrying one byte.
const std::string kHello = "-2&5L;&\\L(%=O<FQD(0``";
// 45 bytes: 0x01..0x2b, then 0x10, 0x00, so its last two characters carry only zero bits.
const std::string kFullLine = "M`0(#!`4&!P@)\"@L,#0X/$!$2$Q05%A<8&1H;'!T>'R`A(B,D)28G*\"DJ*Q``";

// Builds the 45 bytes kFullLine carries, as its comment lists them: 0x01 through 0x2b is 43 bytes,
// and 0x10 and 0x00 bring the total to 45.
std::string FullLineBytes() {
    std::string bytes;
    for (int b = 1; b <= 0x2b; ++b) bytes += static_cast<char>(b);
    bytes += '\x10';
    bytes += '\0';
    return bytes;
}

// One row of the table: the line handed to IsUuLine, the length IsUuLine should return for it, and
// the bytes DecodeUuLine should produce from that many characters.
struct UuCase {
    const char* label;
    std::string line;
    int valid_length;  // -1: not a uuencoded line
    std::string decoded;
};

TEST(DecodeUu, LineTestAndDecodeTable) {
    // "AAAA" is the bit pattern 100001 repeated: the bytes 86 18 61.
    const std::string m61(61, 'A');
    // Fifteen groups of three bytes make the 45 bytes the length character "M" announces; they
    // take 60 of the 61 data characters.
    std::string m61_bytes;
    for (int group = 0; group < 15; ++group) m61_bytes += "\x86\x18\x61";
    const std::vector<UuCase> cases = {
        {"three bytes", "#0V%T", 5, "Cat"},
        {"CR LF cut off", "#0V%T\r\n", 5, "Cat"},
        {"13 bytes, standard length", kHello, 21, "Hello, World!"},
        {"13 bytes, two trailing characters stripped", kHello.substr(0, 19), 19, "Hello, World!"},
        {"13 bytes, last two characters ignored", kHello.substr(0, 19) + "XY", 21, "Hello, World!"},
        {"13 bytes, three characters missing", kHello.substr(0, 18), -1, ""},
        {"13 bytes, one character too many", kHello + "`", -1, ""},
        {"full line", kFullLine, 61, FullLineBytes()},
        {"full line with stripped zero characters", kFullLine.substr(0, 59), 59, FullLineBytes()},
        {"full line padded to 62", kFullLine + "`", 62, FullLineBytes()},
        {"M and 61 characters", "M" + m61, 62, m61_bytes},
        {"M and 62 characters", "M" + m61 + "A", -1, ""},
        {"M and 57 characters", kFullLine.substr(0, 58), -1, ""},
        {"zero-length line", "`", 1, ""},
        {"zero-length line as blank", " ", 1, ""},
        {"end line", "end", -1, ""},
        {"empty line", "", -1, ""},
        {"line ends only", "\r\n", -1, ""},
        {"length over 45", "N" + std::string(64, 'A'), -1, ""},
    };
    for (const UuCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A copy, because IsUuLine writes into the line it tests.
        std::string line = c.line;
        const int length = IsUuLine(line.data());
        EXPECT_EQ(length, c.valid_length);
        // A negative result marks a line that is not uuencoded, so there is nothing to decode.
        if (length < 0) continue;
        // IsUuLine should cut the line in place, so the NUL-terminated text is exactly `length`
        // characters long. For example, "#0V%T\r\n" must read back as five characters.
        EXPECT_EQ(std::string(line.c_str()).size(), static_cast<size_t>(length));
        // Exact-size copies: a read past the line or a write past 45 bytes trips ASan.
        const std::vector<char> exact(line.begin(), line.begin() + length);
        // The output buffer always has room for the most one line carries, whatever the case
        // decodes to, so a decoder that writes past 45 bytes trips ASan.
        std::vector<unsigned char> out(kUuMaxLineBytes);
        const int produced = DecodeUuLine(exact.data(), length, out.data());
        EXPECT_EQ(std::string(out.begin(), out.begin() + produced), c.decoded);
    }
}

// The decoding rule written out plainly: blank to "_" carry 0 to 63, every other code 0.
std::string ReferenceDecode(const std::string& line) {
    // Characters outside blank to underscore count as 0. That covers NUL, CR, LF, the backtick and
    // codes above 127.
    const auto value = [](unsigned char c) { return c >= ' ' && c <= '_' ? c - ' ' : 0; };
    // Positions past the end also read as 0, so a line cut short still yields the byte count its
    // first character announces.
    const auto at = [&](size_t i) { return i < line.size() ? value(line[i]) : 0; };
    const int bytes = value(line[0]);
    std::string decoded;
    // Each group of four characters carries 24 bits, which is three bytes. The loop stops once
    // `bytes` bytes are out, so the last group may give only one or two. With 13 bytes, five
    // groups give 15 bytes' worth, and the last group gives only one.
    for (size_t i = 1; static_cast<int>(decoded.size()) < bytes; i += 4) {
        const unsigned bits = (at(i) << 18) | (at(i + 1) << 12) | (at(i + 2) << 6) | at(i + 3);
        // Shifts of 16, 8 and 0 take the high, middle and low byte of the group's 24 bits.
        for (int shift = 16; shift >= 0 && static_cast<int>(decoded.size()) < bytes; shift -= 8)
            decoded += static_cast<char>(bits >> shift);
    }
    return decoded;
}

TEST(DecodeUu, EveryCharacterCodeDecodesByTheTableAtEveryPosition) {
    // For each line length, 256 lines put every code at every data position, NUL, CR, LF,
    // "`" and codes above 127 included.
    for (int bytes = 1; bytes <= kUuMaxLineBytes; ++bytes) {
        // Four characters per three bytes, rounded up. For example, 13 bytes need five groups,
        // which is 20 characters.
        const size_t chars = 4 * static_cast<size_t>((bytes + 2) / 3);
        for (int shift = 0; shift < 256; ++shift) {
            std::string line(1, static_cast<char>(' ' + bytes));
            // The character at data position i is (shift + i) mod 256, so over the 256 shifts
            // every code lands at every position.
            for (size_t i = 0; i < chars; ++i) line += static_cast<char>((shift + i) % 256);
            std::vector<unsigned char> out(kUuMaxLineBytes);
            const int produced =
                DecodeUuLine(line.data(), static_cast<int>(line.size()), out.data());
            ASSERT_EQ(std::string(out.begin(), out.begin() + produced), ReferenceDecode(line))
                << bytes << " bytes, codes from " << shift;
        }
    }
}

TEST(DecodeUu, LengthCharacterAbove45WritesNothing) {
    // "_" announces 63 bytes, more than any valid line carries.
    const std::string line = "_" + std::string(84, 'A');
    // A 45-byte buffer: writing the 63 announced bytes would overrun it.
    std::vector<unsigned char> out(kUuMaxLineBytes);
    EXPECT_EQ(DecodeUuLine(line.data(), static_cast<int>(line.size()), out.data()), 0);
}

// One row of the table: the begin line, the result ParseBeginLine should give, and the name it
// should store.
struct BeginCase {
    const char* line;
    int result;
    const char* name;
};

TEST(DecodeUu, ParseBeginLineTable) {
    // In these rows the result is the name's length, or -1. The name ends at a blank or the line
    // end but keeps a TAB. The mode may be any positive run of digits, even one too large for an
    // int.
    const std::vector<BeginCase> cases = {
        {"begin 644 a b.jpg", 1, "a"},
        {"begin 644 picture.jpg\r\n", 11, "picture.jpg"},
        {"begin  644   spaced.bin", 10, "spaced.bin"},
        {"begin 7 tab\tname", 8, "tab\tname"},
        {"begin 99999999999999999999 big", 3, "big"},
        {"begin-base64 644 m.bin", 5, "m.bin"},
        {"begin 644x name", 4, "name"},
        {"begin 0 x", -1, ""},
        {"begin -644 x", -1, ""},
        {"begin x", -1, ""},
        {"begin 644", -1, ""},
        {"begin 644 \r\n", -1, ""},
        {"BEGIN 644 x", -1, ""},
        {" begin 644 x", -1, ""},
        {"", -1, ""},
    };
    for (const BeginCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The buffer is filled with 0x7f rather than zero, so a name the parser leaves without its
        // terminating NUL cannot pass as the expected string.
        std::vector<char> name(kBeginNameBufferSize, '\x7f');
        const int result = ParseBeginLine(c.line, name.data());
        EXPECT_EQ(result, c.result);
        if (result >= 0) {
            EXPECT_STREQ(name.data(), c.name);
        }
    }
}

// A 200-character name is longer than the buffer, so it is cut to the buffer's size less one byte
// for the NUL. That cut length is the return value.
TEST(DecodeUu, LongNameIsCutAndItsCutLengthReturned) {
    const std::string line = "begin 644 " + std::string(200, 'n') + " rest";
    std::vector<char> name(kBeginNameBufferSize);
    ASSERT_EQ(ParseBeginLine(line.c_str(), name.data()), kBeginNameBufferSize - 1);
    EXPECT_EQ(std::string(name.data()), std::string(kBeginNameBufferSize - 1, 'n'));
}

}  // namespace
}  // namespace gw
