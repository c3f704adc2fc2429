// Whole files decoded line by line, as the body transfer does, on every decoding path the
// machine has, compared with the original bytes: fixtures made by independent encoders, and a
// few megabytes from a plain reference encoder written here.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "decode/decoder_paths.h"
#include "decode/decoders.h"
#include "temp_dir.h"

namespace gw {
namespace {

using decode_detail::AvailablePaths;
using decode_detail::LinePaths;

// Directory of the size-N .bin, .uu and .b64 fixtures; the uuenview sample lies in a sibling
// directory.
const std::filesystem::path kFixtures = GW_DECODE_FIXTURES;

// Skips the lines before the begin line and the lines that fail the test; stops at "end".
std::string DecodeUuText(const LinePaths& path, const std::string& text, std::string* name) {
    std::istringstream in(text);
    std::string line;
    std::string decoded;
    bool begun = false;
    while (std::getline(in, line)) {
        if (!begun) {
            char begin_name[kBeginNameBufferSize];
            // A non-negative result from ParseBeginLine marks the begin line and fills begin_name
            // with the file name it gives.
            begun = ParseBeginLine(line.c_str(), begin_name) >= 0;
            if (begun) *name = begin_name;
            continue;
        }
        if (line == "end") break;
        // The path's line test returns the data length or a negative value. Refused lines are
        // skipped, not fatal.
        const int length = path.is_uu_line(line.data(), line.size());
        if (length < 0) continue;
        unsigned char bytes[kUuMaxLineBytes];
        decoded.append(bytes, bytes + path.decode_uu_line(line.data(), length, bytes));
    }
    return decoded;
}

std::string DecodeBase64Text(const LinePaths& path, const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::string decoded;
    while (std::getline(in, line)) {
        const int length = path.is_base64_line(line.data(), line.size());
        if (length < 0) continue;
        // 3 bytes per group of four; a base64 line's length is a multiple of 4 once accepted.
        std::vector<unsigned char> bytes(3 * (length / 4));
        decoded.append(bytes.begin(),
                       bytes.begin() + path.decode_base64(line.data(), length, bytes.data()));
    }
    return decoded;
}

// A reference encoder written for clarity, not speed: bits are fed into an accumulator
// a byte at a time and taken out six at a time.
class SixBitWriter {
  public:
    explicit SixBitWriter(std::string* out) : out_(out) {}
    template <typename ToChar>
    void Write(std::uint8_t byte, ToChar to_char) {
        // After each loop count_ is below 6, so at most 13 bits matter. Higher bits shifting out
        // of the 32-bit accumulator are harmless because each output is masked to 6 bits.
        bits_ = (bits_ << 8) | byte;
        count_ += 8;
        while (count_ >= 6) {
            count_ -= 6;
            *out_ += to_char((bits_ >> count_) & 63);
        }
    }

  private:
    std::string* out_;
    std::uint32_t bits_ = 0;
    int count_ = 0;
};

char UuChar(std::uint32_t value) {
    // Zero is written as '`' rather than a blank, and 1 to 63 as ' ' plus the value, so a line
    // holds no blank characters.
    return value == 0 ? '`' : static_cast<char>(' ' + value);
}

std::string ReferenceUuencode(const std::string& bytes, const std::string& name) {
    std::string text = "begin 644 " + name + "\n";
    for (std::size_t start = 0; start < bytes.size(); start += 45) {
        // Up to 45 bytes per line, so a full line's length character is ' '+45, that is 'M'.
        const std::size_t count = std::min<std::size_t>(45, bytes.size() - start);
        text += UuChar(static_cast<std::uint32_t>(count));
        SixBitWriter writer(&text);
        // The byte count is rounded up to whole groups, padding with zeros. One byte becomes
        // (1+2)/3*3 = 3 bytes, which gives four characters.
        for (std::size_t i = 0; i < (count + 2) / 3 * 3; ++i) {
            const auto byte = static_cast<std::uint8_t>(i < count ? bytes[start + i] : 0);
            writer.Write(byte, UuChar);
        }
        text += '\n';
    }
    // A '`' line declares zero bytes and closes the data before "end".
    return text + "`\nend\n";
}

std::string ReferenceBase64(const std::string& bytes) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string flat;
    SixBitWriter writer(&flat);
    const auto to_char = [&](std::uint32_t value) { return alphabet[value]; };
    for (char c : bytes) writer.Write(static_cast<std::uint8_t>(c), to_char);
    // Zero bytes complete the last group; "=" replaces the characters they alone produced.
    const std::size_t pad = (3 - bytes.size() % 3) % 3;
    for (std::size_t i = 0; i < pad; ++i) writer.Write(0, to_char);
    flat.replace(flat.size() - pad, pad, pad, '=');
    std::string text;
    // Output is in 76-character lines, each ending with LF.
    for (std::size_t at = 0; at < flat.size(); at += 76) text += flat.substr(at, 76) + "\n";
    return text;
}

std::string Generated(std::size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed with shifts of 13, 17 and 5 makes the bytes repeat from run to run. Each byte
    // is the state's top 8 bits.
    std::uint32_t state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// EncodeBase64 writes one unbroken text, so the fixture's line ends are removed before comparing.
std::string Joined(const std::string& lines) {
    std::string joined;
    for (char c : lines)
        if (c != '\n') joined += c;
    return joined;
}

TEST(DecodeFiles, FixturesFromIndependentEncoders) {
    // The sizes sit on both sides of the 45-byte uu line and the 3-byte group. 3000 spans many
    // full lines.
    for (const char* size : {"0", "1", "2", "3", "44", "45", "46", "3000"}) {
        SCOPED_TRACE(size);
        const std::string stem = std::string("size-") + size;
        const std::string original = test::ReadFile(kFixtures / (stem + ".bin"));
        const std::string uu = test::ReadFile(kFixtures / (stem + ".uu"));
        const std::string b64 = test::ReadFile(kFixtures / (stem + ".b64"));
        for (const LinePaths* path : AvailablePaths()) {
            SCOPED_TRACE(path->name);
            std::string name;
            EXPECT_EQ(DecodeUuText(*path, uu, &name), original);
            EXPECT_EQ(name, stem + ".bin");
            EXPECT_EQ(DecodeBase64Text(*path, b64), original);
        }
        std::vector<char> encoded(EncodedBase64Size(original.size()));
        EncodeBase64(reinterpret_cast<const unsigned char*>(original.data()),
                     static_cast<int>(original.size()), encoded.data());
        // The encoder is checked against the same fixture the decoders read.
        EXPECT_EQ(std::string(encoded.data()), Joined(b64));
    }
}

TEST(DecodeFiles, TrailingBlanksStrippedInTransit) {
    // The same 3000 bytes with trailing blanks removed from the uu lines must still decode to the
    // original.
    const std::string stripped = test::ReadFile(kFixtures / "size-3000-stripped.uu");
    for (const LinePaths* path : AvailablePaths()) {
        SCOPED_TRACE(path->name);
        std::string name;
        EXPECT_EQ(DecodeUuText(*path, stripped, &name),
                  test::ReadFile(kFixtures / "size-3000.bin"));
    }
}

// The body of a spooled article: what follows its first empty line.
std::string BodyOf(const std::string& article) {
    return article.substr(article.find("\n\n") + 2);
}

TEST(DecodeFiles, UuenviewArticles) {
    const std::filesystem::path uuenview = kFixtures.parent_path() / "uuenview";
    const std::string sample = test::ReadFile(uuenview / "sample.bin");
    std::string uu;
    for (const char* part : {"1", "2", "3"})
        uu += BodyOf(test::ReadFile(uuenview / "spool/alt.binaries.test.uuenview.uu" / part));
    const std::string mime =
        BodyOf(test::ReadFile(uuenview / "spool/alt.binaries.test.uuenview.mime/1"));
    for (const LinePaths* path : AvailablePaths()) {
        SCOPED_TRACE(path->name);
        std::string name;
        EXPECT_EQ(DecodeUuText(*path, uu, &name), sample);
        EXPECT_EQ(name, "sample.bin");
        EXPECT_EQ(DecodeBase64Text(*path, mime), sample);
    }
}

TEST(DecodeFiles, ReferenceEncoderRoundTrips) {
    // 57 bytes fill exactly one 76-character base64 line and 58 spill into a second. 3 MiB+7
    // leaves 1 byte over the last full group, so it ends in "==".
    for (std::size_t size : {0, 1, 2, 3, 44, 45, 46, 57, 58, 3 * 1024 * 1024 + 7}) {
        SCOPED_TRACE(size);
        const std::string original = Generated(size);
        const std::string uu = ReferenceUuencode(original, "big.bin");
        const std::string b64 = ReferenceBase64(original);
        for (const LinePaths* path : AvailablePaths()) {
            SCOPED_TRACE(path->name);
            std::string name;
            EXPECT_EQ(DecodeUuText(*path, uu, &name), original);
            EXPECT_EQ(DecodeBase64Text(*path, b64), original);
        }
    }
}

}  // namespace
}  // namespace gw
