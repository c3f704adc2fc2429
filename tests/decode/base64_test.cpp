// Base64 data-line test, decoder and encoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/decoders.h"

namespace gw {
namespace {

// The buffer holds 3 bytes per full group of four. For "QUJDQ" that is 3 bytes, and the returned
// count then trims the string to what was actually written.
std::string Decode(const std::string& text) {
    // Exact size: a write past 3 bytes per group trips ASan.
    std::vector<unsigned char> out(3 * (text.size() / 4));
    const int produced = DecodeBase64(text.data(), static_cast<int>(text.size()), out.data());
    return {out.begin(), out.begin() + produced};
}

std::string Encode(const std::string& bytes) {
    // Converting from out.data() reads up to the first zero byte, so the encoder must end its text
    // with one inside the EncodedBase64Size buffer. The 0x7f fill means the only zero there is the
    // one the encoder writes.
    std::vector<char> out(EncodedBase64Size(bytes.size()), '\x7f');
    EXPECT_EQ(EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()),
                           static_cast<int>(bytes.size()), out.data()),
              0);
    return out.data();
}

struct LineCase {
    const char* label;
    std::string line;
    int result;
    // IsBase64Line writes into the line: it cuts it at the first CR LF or LF, even when it refuses
    // the line.
    std::string after;  // the line as the caller sees it afterwards
};

TEST(DecodeBase64, LineTestTable) {
    // 72 'w' characters plus "Zg==" make a 76-character line of 19 groups.
    const std::string data76 = std::string(72, 'w') + "Zg==";
    // The result is the data length or -1. The length must be a multiple of 4, and '=' may sit
    // anywhere. Blanks, '-' and high bytes are refused, and so are an empty line and a line end
    // alone.
    const std::vector<LineCase> cases = {
        {"one group", "QUJD", 4, "QUJD"},
        {"76-character data line", data76, 76, data76},
        {"CR LF cut off", data76 + "\r\n", 76, data76},
        {"LF alone", "QUJD\nQUJD", 4, "QUJD"},
        {"four-letter word", "Date", 4, "Date"},
        {"= anywhere", "Q=J=", 4, "Q=J="},
        {"six characters", "QUJDQU", -1, "QUJDQU"},
        {"blank", "QU JD", -1, "QU JD"},
        {"minus", "QU-D", -1, "QU-D"},
        {"refused line still cut", "QU-D\r\nQUJD", -1, "QU-D"},
        {"high byte", "QUJ\xe9", -1, "QUJ\xe9"},
        {"empty", "", -1, ""},
        {"line ends only", "\r\n", -1, ""},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string line = c.line;
        EXPECT_EQ(IsBase64Line(line.data()), c.result);
        EXPECT_STREQ(line.c_str(), c.after.c_str());
    }
}

TEST(DecodeBase64, DecodeTable) {
    // Characters short of a full group are dropped: "QUJ" gives nothing and "QUJDQ" only "ABC". A
    // stray character decodes as '+', that is 62.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"", ""},
        {"QUJ", ""},
        {"QUJDQ", "ABC"},
        {"QQ==QUJD", "AABC"},  // padding ends its own group only
        {"QUJDQUJD", "ABCABC"},
        {"Q=JD", std::string("\x40\x02\x43", 3)},  // "=" elsewhere counts as 0
        {"=QJD", std::string("\x01\x02\x43", 3)},
        {"QU-D", "AO\x83"},  // a stray character counts as "+"
        {"QU+D", "AO\x83"},
        {"////", "\xff\xff\xff"},
        {"AAAA", std::string(3, '\0')},
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Decode(text), bytes);
    }
}

TEST(DecodeBase64, EncodeTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},        {"A", "QQ=="},        {"AB", "QUI="},
        {"ABC", "QUJD"}, {"ABCD", "QUJDRA=="}, {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Encode(bytes), text);
    }
}

// Lengths 0 to 299 cover every remainder mod 3 many times. Each added byte is length*7+3 mod 256,
// so byte values vary along the string.
TEST(DecodeBase64, EncodeThenDecodeEveryLength) {
    std::string bytes;
    for (int length = 0; length < 300; ++length) {
        ASSERT_EQ(Decode(Encode(bytes)), bytes) << length;
        bytes += static_cast<char>(length * 7 + 3);
    }
}

}  // namespace
}  // namespace gw
