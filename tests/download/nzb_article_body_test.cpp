/*
 * Tests how NzbArticleBody reads and checks one article body. Each case's lines get CRLF endings
 * and are fed into a body after a Reset. Check then returns an empty string when the body is
 * usable, or else a text naming the fault. The encoding, file name, offset and decoded bytes are
 * compared with the slice of kFile that the case announces. The yEnc cases come from YencPart, and
 * some of them are damaged afterwards by dropping or rewriting lines.
 */
#include "download/nzb_article_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/postenc/uu_encoder.h"
#include "tools/postenc/yenc_encoder.h"

namespace gw {
namespace {

using Encoding = NzbArticleBody::Encoding;

// 3000 bytes, each worked out from its index; for example, i = 13 gives 13*7 + 13/13 = 92.
const std::string kFile = [] {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 7 + i / 13) & 0xff);
    return bytes;
}();

// Eight zero-padded lowercase hex digits, so 0x1f becomes "0000001f"; the ninth char holds the
// terminator.
std::string Hex(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The body lines of part `part` (bytes [begin, end) of kFile) as a poster writes them.
std::vector<std::string> YencPart(size_t begin, size_t end, int part, uint32_t crc) {
    const std::string piece = kFile.substr(begin, end - begin);
    // The =ypart range is 1-based and inclusive, so bytes [1000, 3000) are announced as begin=1001
    // end=3000.
    std::vector<std::string> lines = {
        "=ybegin part=" + std::to_string(part) +
            " total=2 line=128 size=" + std::to_string(kFile.size()) + " name=the file.bin",
        "=ypart begin=" + std::to_string(begin + 1) + " end=" + std::to_string(end)};
    for (std::string& line : postenc::YencLines(piece)) lines.push_back(line);
    lines.push_back("=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(part) +
                    " pcrc32=" + Hex(crc));
    return lines;
}

// Lines are taken by value, so appending CRLF leaves the case's own lines untouched. Reset lets
// one body serve every case in turn.
void Feed(NzbArticleBody& body, std::vector<std::string> lines) {
    body.Reset();
    for (std::string& line : lines) {
        line += "\r\n";
        body.TakeLine(line.data(), static_cast<int>(line.size()), false);
    }
}

TEST(NzbArticleBody, ChecksWhatTheArticleAnnounces) {
    const uint32_t crc2 = postenc::YencCrc32(kFile.substr(1000));
    std::vector<std::string> cut = YencPart(1000, 3000, 2, crc2);
    // Index 0 is =ybegin, 1 is =ypart and 2 is the first data line, so this drops the second data
    // line and the decoded size falls short of =yend's size.
    cut.erase(cut.begin() + 3);  // a data line lost
    std::vector<std::string> noEnd = YencPart(1000, 3000, 2, crc2);
    noEnd.pop_back();
    std::vector<std::string> badRange = YencPart(1000, 3000, 2, crc2);
    // end=4000 runs past the announced file size of 3000.
    badRange[1] = "=ypart begin=1001 end=4000";
    std::vector<std::string> single = {"=ybegin line=128 size=3000 name=whole.bin"};
    for (std::string& line : postenc::YencLines(kFile)) single.push_back(line);
    single.push_back("=yend size=3000 crc32=" + Hex(postenc::YencCrc32(kFile)));
    std::vector<std::string> uu = {"some words before", "begin 644 old_style.bin"};
    for (std::string& line : postenc::UuencodeLines(kFile.substr(0, 900))) uu.push_back(line);
    uu.push_back("end");

    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string fault;  // empty: usable
        Encoding encoding;
        uint64_t offset;
        size_t size;
        std::string fileName;
    };
    const Case cases[] = {
        {"second part", YencPart(1000, 3000, 2, crc2), "", Encoding::kYenc, 1000, 2000,
         "the file.bin"},
        {"single part, crc32 only", single, "", Encoding::kYenc, 0, 3000, "whole.bin"},
        {"wrong pcrc32", YencPart(1000, 3000, 2, crc2 ^ 1), "CRC", Encoding::kYenc, 1000, 2000,
         "the file.bin"},
        {"a line lost", cut, "size", Encoding::kYenc, 1000, 0, "the file.bin"},
        {"no =yend", noEnd, "end line", Encoding::kYenc, 1000, 0, "the file.bin"},
        {"range past the file", badRange, "range", Encoding::kYenc, 0, 0, "the file.bin"},
        {"uuencoded", uu, "", Encoding::kUuencode, 0, 900, "old_style.bin"},
        {"text only", {"just words", "nothing else"}, "no attachment", Encoding::kNone, 0, 0, ""},
    };
    NzbArticleBody body;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feed(body, c.lines);
        const std::string fault = body.Check();
        EXPECT_EQ(body.encoding(), c.encoding);
        EXPECT_EQ(body.name(), c.fileName);
        // A failing case checks only the fault substring, the encoding and the name; its offset
        // and size are never compared.
        if (c.fault.empty()) {
            EXPECT_EQ(fault, "");
            EXPECT_EQ(body.offset(), c.offset);
            ASSERT_EQ(body.bytes().size(), c.size);
            EXPECT_EQ(std::string(body.bytes().begin(), body.bytes().end()),
                      kFile.substr(c.offset, c.size));
        } else {
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        }
    }
}

}  // namespace
}  // namespace gw
