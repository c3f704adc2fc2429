// yEnc: the data-line decoder (fast path against the plain one), the "=y" line parser,
// CRC-32, and whole posts made by Debian's python3-yenc, decoded and checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "decode/crc32_paths.h"
#include "decode/decoder_paths.h"
#include "decode/yenc.h"
#include "temp_dir.h"
#include "yenc_articles.h"

namespace gw {
namespace {

// Decodes `line` with `decoder` and returns the bytes it reports having written.
std::string Decode(const std::string& line, int (*decoder)(const char*, int, unsigned char*)) {
    // Exact-size copies: a read past the line or a write past `length` bytes trips ASan.
    const std::vector<char> exact(line.begin(), line.end());
    // Each input character gives at most one byte, and escapes and line ends only shrink the
    // output. The line's size is therefore enough, and a write past it trips ASan.
    std::vector<unsigned char> out(line.size());
    const int count = decoder(exact.data(), static_cast<int>(exact.size()), out.data());
    return std::string(out.begin(), out.begin() + count);
}

// One row of the table: the line to decode and the bytes expected from it.
struct LineCase {
    const char* label;
    std::string line;
    std::string decoded;
};

TEST(DecodeYenc, LineTable) {
    // Each byte is carried as byte + 42; NUL, LF, CR and "=" (from 0xd6, 0xe0, 0xe3, 0x13) are
    // written "=" and the character + 64, as are TAB and blank at a line's edge.
    const std::string hello = "r\x8f\x96\x96\x99";
    const std::string long_line(kYencMaxLineLength, '+');  // 998 bytes of 0x01
    // These rows fix the rules the decoders must keep. A CR or LF ends the data, and an "=" with
    // nothing or a line end after it yields nothing. A leading dot decodes like any other
    // character.
    const std::vector<LineCase> cases = {
        {"plain characters", hello, "Hello"},
        {"escape at line start", "=@" + hello, "\xd6Hello"},
        {"escape at line end", hello + "=M", "Hello\xe3"},
        {"= before every critical character", "=@=J=M=}", std::string("\xd6\xe0\xe3\x13")},
        {"escaped TAB and blank at the edges", "=Ir=`", "\xdfH\xf6"},
        {"escaped dot at line start", "=nr", "\x04H"},
        {"unescaped dot at line start", ".r", "\x04H"},
        {"two dots left after unstuffing", "..", "\x04\x04"},
        {"escaped escape character", "==", "\xd3"},
        {"CR LF line end", hello + "\r\n", "Hello"},
        {"LF line end", hello + "\n", "Hello"},
        {"line ending in =", hello + "=", "Hello"},
        {"= just before the line end", hello + "=\r\n", "Hello"},
        {"a CR ends the line", "r\rr", "H"},
        {"empty line", "", ""},
        {"line end only", "\r\n", ""},
        {"the longest line NNTP carries", long_line, std::string(kYencMaxLineLength, '\x01')},
    };
    // Each case goes through both the fast decoder and the plain one, so every row must hold for
    // both.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Decode(c.line, DecodeYencLine), c.decoded);
        EXPECT_EQ(Decode(c.line, DecodeYencLineScalar), c.decoded);
    }
}

// Lines thick with the characters that stop the fast path, at every length and alignment
// around its 16-character blocks, must decode as the plain decoder does.
TEST(DecodeYenc, FastPathMatchesScalarOnEveryLengthAndPosition) {
    // A fixed seed, so a failing round recurs on every run.
    std::mt19937 generator(16);
    const std::string special = "=\r\n";
    // Lengths 0 to 80 put the line end at every offset within five 16-character blocks.
    for (int length = 0; length <= 80; ++length) {
        for (int round = 0; round < 200; ++round) {
            std::string line(static_cast<size_t>(length), '\0');
            for (char& c : line) {
                const unsigned draw = generator();
                // One draw in eight places "=", CR or LF, chosen by bits 8 and up. The rest take
                // bits 16 to 23 as any byte, NUL and codes above 127 included.
                c = draw % 8 == 0 ? special[(draw >> 8) % special.size()]
                                  : static_cast<char>(draw >> 16);
            }
            // An ASSERT stops at the first mismatch and reports the length and round, which the
            // seed reproduces.
            ASSERT_EQ(Decode(line, DecodeYencLine), Decode(line, DecodeYencLineScalar))
                << "length " << length << " round " << round;
        }
    }
}

// The edges of the vector paths' 64-, 32- and 16-character blocks, on every path the machine
// has.
TEST(DecodeYenc, BlockEdgesOnEveryPath) {
    // "+" carries 0x01 and is none of "=", CR, LF, dot, NUL, TAB or blank, so each case's placed
    // characters are the only special ones.
    const auto plain = [](std::size_t count) { return std::string(count, '+'); };  // 0x01 each
    const auto bytes = [](std::size_t count) { return std::string(count, '\x01'); };
    // In the runs of "=", the characters pair off from the left. For "=====A", the first two give
    // 0xd3, the next two give 0xd3 again, and "=A" gives 0xd7.
    const std::vector<LineCase> cases = {
        {"escape as the last character of a block", plain(31) + "=@" + plain(40),
         bytes(31) + "\xd6" + bytes(40)},
        {"escape as the last character of the line", plain(63) + "=", bytes(63)},
        {"escaped character first in the next block", plain(31) + "=J" + plain(3),
         bytes(31) + "\xe0" + bytes(3)},
        {"=\r\n across a block boundary", plain(31) + "=\r\n", bytes(31)},
        {"=\r\n ending on a block boundary", plain(29) + "=\r\n", bytes(29)},
        {"=\r\n inside the last, overlapping block", plain(40) + "=\r\n", bytes(40)},
        {"a line of 128 starting with two dots", ".." + plain(126), "\x04\x04" + bytes(126)},
        {"escaped NUL, LF, CR and = in one block", plain(10) + "=@=J=M=}" + plain(20),
         bytes(10) + "\xd6\xe0\xe3\x13" + bytes(20)},
        {"a run of =: each first escapes the next", plain(30) + "=====A" + plain(5),
         bytes(30) + "\xd3\xd3\xd7" + bytes(5)},
        {"a line end before the escape it would take", plain(33) + "\r=@", bytes(33)},
        {"length not a multiple of any block", plain(77) + "=M" + plain(2),
         bytes(77) + "\xe3" + bytes(2)},
        {"LF without CR in the last block", plain(50) + "\n" + plain(5), bytes(50)},
        {"escape as the last character of a 64-character block", plain(63) + "=@" + plain(40),
         bytes(63) + "\xd6" + bytes(40)},
        {"escaped character first in the second 64-character block",
         plain(63) + "=J" + plain(64) + "\r\n", bytes(63) + "\xe0" + bytes(64)},
        {"=\r\n across a 64-character boundary", plain(63) + "=\r\n", bytes(63)},
        {"=\r\n ending on a 64-character boundary", plain(125) + "=\r\n", bytes(125)},
        {"=\r\n inside the last, short block", plain(100) + "=\r\n", bytes(100)},
        {"a line end alone after two whole blocks", plain(128) + "\r\n", bytes(128)},
        {"a LF alone after one whole block", plain(64) + "\n", bytes(64)},
        {"a CR ending the first whole block", plain(63) + "\r" + plain(64), bytes(63)},
        {"NUL, LF, CR, =, TAB and blank escaped across 64", plain(58) + "=@=J=M=}=I=`" + plain(9),
         bytes(58) + "\xd6\xe0\xe3\x13\xdf\xf6" + bytes(9)},
        {"a run of = from the last lane of a 64-character block", plain(63) + "=====A" + plain(70),
         bytes(63) + "\xd3\xd3\xd7" + bytes(70)},
        {"a run of = in the short last block", plain(130) + "===A\r\n", bytes(130) + "\xd3\xd7"},
        {"a dot-stuffed line of 130 with its line end, its dot undone", "." + plain(127) + "\r\n",
         "\x04" + bytes(127)},
        {"two dots on a 64-character boundary", plain(63) + ".." + plain(3),
         bytes(63) + "\x04\x04" + bytes(3)},
        {"length not a multiple of 64", plain(129) + "=M" + plain(1) + "\r\n",
         bytes(129) + "\xe3" + bytes(1)},
    };
    // Only the paths this processor supports are run, and each runs every case.
    for (const decode_detail::YencLinePath& path : decode_detail::AvailableYencLinePaths()) {
        for (const LineCase& c : cases) {
            SCOPED_TRACE(std::string(path.name) + ": " + c.label);
            EXPECT_EQ(Decode(c.line, path.decode), c.decoded);
        }
    }
}

// Every path against the plain decoder: lines of every length up to 200 with an escape at
// each position (and its escaped character last), then with a second escape or a line end
// right after it.
TEST(DecodeYenc, EveryPathMatchesScalarWithEscapesAtEveryPosition) {
    // A fixed seed, so the base lines are the same on every run.
    std::mt19937 generator(200);
    for (std::size_t length = 1; length <= 200; ++length) {
        // Characters from ">" up, 64 codes from 0x3e to 0x7d: none of them is "=", CR, LF, NUL,
        // TAB, blank or dot.
        std::string base(length, '\0');
        for (char& c : base) c = static_cast<char>('>' + generator() % 64);  // no specials
        for (std::size_t at = 0; at < length; ++at) {
            for (const char* after : {"", "=", "\r", "\n", "=\r"}) {
                std::string line = base;
                line[at] = '=';
                const std::string tail = after;
                // The tail is written only where it fits. Otherwise the "=" keeps its base
                // character after it, or is the last character. Take length 3 with the escape at 1
                // and tail "=\r": 1 + 1 + 2 > 3, so the line keeps its base character at 2.
                if (at + 1 + tail.size() <= length) line.replace(at + 1, tail.size(), tail);
                // The plain decoder's result is what every path must give for this line.
                const std::string want = Decode(line, DecodeYencLineScalar);
                for (const decode_detail::YencLinePath& path :
                     decode_detail::AvailableYencLinePaths()) {
                    ASSERT_EQ(Decode(line, path.decode), want)
                        << path.name << ": length " << length << ", escape at " << at
                        << " followed by " << testing::PrintToString(tail);
                }
            }
        }
    }
}

// One row of the table: the header line and the fields ParseYencHeader should fill from it.
struct HeaderCase {
    const char* label;
    std::string line;
    YencHeader expected;
};

TEST(ParseYencHeader, FieldsInAnyOrderNamesWithBlanksAndUnusableValues) {
    using enum YencKeyword;
    // Fields a row leaves out keep YencHeader's defaults. In the "no usable numbers" row, each
    // value must leave its field as if absent. Those values are an overflowing size, a negative
    // part, a CRC above 32 bits, non-hex text and a number with a trailing letter.
    const std::vector<HeaderCase> cases = {
        {"multi-part begin, CR LF",
         "=ybegin part=2 total=20 line=128 size=60000 name=my file .bin\r\n",
         {.keyword = kBegin,
          .line = 128,
          .size = 60000,
          .part = 2,
          .total = 20,
          .name = "my file .bin"}},
        {"fields reordered, doubled blank, = in the name",
         "=ybegin  size=5 line=64 name=a=b.bin",
         {.keyword = kBegin, .line = 64, .size = 5, .name = "a=b.bin"}},
        {"part range reordered",
         "=ypart end=9000 begin=6001",
         {.keyword = kPart, .begin = 6001, .end = 9000}},
        {"end with upper-case hex and a leading zero",
         "=yend crc32=4DC4E580 size=3000 pcrc32=0cc978c3b part=3\n",
         {.keyword = kEnd, .size = 3000, .part = 3, .pcrc32 = 0xcc978c3b, .crc32 = 0x4dc4e580}},
        {"values that are no usable numbers",
         "=yend size=99999999999999999999 part=-1 pcrc32=123456789 crc32=xyz line=12a",
         {.keyword = kEnd}},
        {"no fields", "=yend", {.keyword = kEnd}},
    };
    // Every field is compared on its own, so a failure names the field that differs.
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<YencHeader> header = ParseYencHeader(c.line);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->keyword, c.expected.keyword);
        EXPECT_EQ(header->line, c.expected.line);
        EXPECT_EQ(header->size, c.expected.size);
        EXPECT_EQ(header->part, c.expected.part);
        EXPECT_EQ(header->total, c.expected.total);
        EXPECT_EQ(header->begin, c.expected.begin);
        EXPECT_EQ(header->end, c.expected.end);
        EXPECT_EQ(header->pcrc32, c.expected.pcrc32);
        EXPECT_EQ(header->crc32, c.expected.crc32);
        EXPECT_EQ(header->name, c.expected.name);
    }
    // Lines that must not parse: empty, a keyword with extra letters, a bare "=y", no leading "=",
    // an upper-case letter, plain data and a cut-off keyword.
    for (const char* line :
         {"", "=ybeginx size=1", "=y", "ybegin size=1", "=yEnd size=1", "data", "=ybegi"}) {
        EXPECT_FALSE(ParseYencHeader(line)) << line;
    }
}

TEST(Crc32, KnownValueAndCombination) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const unsigned char*>(check.data());
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(Crc32(0, bytes, check.size()), 0xCBF43926u);
    // The first argument continues a CRC: the CRC of the first four bytes, carried over the other
    // five, equals the CRC of the whole.
    EXPECT_EQ(Crc32(Crc32(0, bytes, 4), bytes + 4, 5), 0xCBF43926u);
    // No bytes, starting from 0, leave 0.
    EXPECT_EQ(Crc32(0, bytes, 0), 0u);

    std::mt19937 generator(32);
    std::vector<unsigned char> data(5000);
    for (unsigned char& b : data) b = static_cast<unsigned char>(generator());
    const uint32_t whole = Crc32(0, data.data(), data.size());
    // The splits include an empty first part (0) and an empty second part (data.size()).
    for (size_t split : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{2500}, data.size()}) {
        const uint32_t a = Crc32(0, data.data(), split);
        const uint32_t b = Crc32(0, data.data() + split, data.size() - split);
        // Crc32Combine joins the CRC of the first part with that of the second, which was computed
        // from 0, given the second part's length.
        EXPECT_EQ(Crc32Combine(a, b, data.size() - split), whole) << "split at " << split;
    }
}

#if defined(__x86_64__)
using Crc32Path = uint32_t (*)(uint32_t reg, const unsigned char* bytes, std::size_t size);

// `path` against the tables on blocks of every size from `least` to `most` bytes, at every
// `offset_step`-th offset below `offsets`, continued from a CRC that is not 0.
void ExpectMatchesTables(Crc32Path path, std::size_t least, std::size_t most, std::size_t offsets,
                         std::size_t offset_step, unsigned seed) {
    std::mt19937 generator(seed);
    // Room for the largest block at the largest offset.
    std::vector<unsigned char> data(most + offsets);
    for (unsigned char& b : data) b = static_cast<unsigned char>(generator());
    for (std::size_t offset = 0; offset < offsets; offset += offset_step) {
        // Sizes run from `least` to the end of the data, so a block starting at offset 0 can reach
        // most + offsets bytes.
        for (std::size_t size = least; size + offset <= data.size(); ++size) {
            // Exact-size copies: ASan catches a read outside them.
            const std::vector<unsigned char> block(data.begin() + offset,
                                                   data.begin() + offset + size);
            // A new random starting CRC for each block, so continuing a CRC is tested and not only
            // starting from 0.
            const uint32_t reg = generator();
            ASSERT_EQ(path(reg, block.data(), size),
                      decode_detail::Crc32Tables(reg, block.data(), size))
                << "size " << size << ", offset " << offset;
        }
    }
}
#endif

// Carry-less multiplication against the tables at every length around its 16- and 64-byte
// steps, at every alignment, continued from a CRC that is not 0.
TEST(Crc32, ClmulMatchesTablesAtEveryLengthAndAlignment) {
#if defined(__x86_64__)
    // The path is used only when the processor reports the instruction at run time, so the test is
    // skipped otherwise.
    if (!decode_detail::HasCrc32Clmul()) GTEST_SKIP() << "no PCLMULQDQ";
    // Offsets 0 to 15 and sizes from the path's least up past 300 bytes cover every alignment
    // within 16 bytes.
    ExpectMatchesTables(decode_detail::Crc32Clmul, decode_detail::kCrc32ClmulLeast, 300, 16, 1, 64);
#else
    GTEST_SKIP() << "no carry-less multiplication on this processor";
#endif
}

// The 512-bit folding against the tables at every length around its 256- and 64-byte steps and
// its 128-bit rest, at alignments all over a vector.
TEST(Crc32, VpclmulMatchesTablesAtEveryLengthAndAlignment) {
#if defined(__x86_64__)
    if (!decode_detail::HasCrc32Vpclmul()) GTEST_SKIP() << "no VPCLMULQDQ";
    // The top size, 3 × 256 + 64 = 832, spans three 256-byte steps and one 64-byte step. Offsets
    // 0, 7, …, 63, ten in all, scatter the alignment over a 64-byte vector.
    ExpectMatchesTables(decode_detail::Crc32Vpclmul, decode_detail::kCrc32VpclmulLeast,
                        3 * 256 + 64, 64, 7, 512);
#else
    GTEST_SKIP() << "no carry-less multiplication on this processor";
#endif
}

// One row: the sizes of the pieces handed to the gatherer, in order.
struct GatheredCase {
    const char* label;
    std::vector<std::size_t> pieces;  // sizes, handed over in turn
};

// Pieces as decoded lines give them, and the sizes that meet the gathering block's edges: the
// gathered CRC-32 is that of the whole, after any piece, and again from nothing after Reset.
TEST(Crc32, GathererGivesTheCrcOfEverythingAdded) {
    constexpr std::size_t kBlock = 8192;
    const std::vector<GatheredCase> cases = {
        {"nothing", {}},
        {"empty pieces", {0, 0, 0}},
        {"one byte at a time past a block", std::vector<std::size_t>(kBlock + 3, 1)},
        {"lines of 128 over several blocks", std::vector<std::size_t>(200, 128)},
        {"pieces that fill the block exactly", {kBlock - 100, 100, kBlock}},
        {"a piece one byte over what the block has left", {kBlock - 100, 101, 5}},
        {"a piece larger than the block after held bytes", {130, 3 * kBlock + 7, 130}},
        {"a piece of exactly the block after held bytes", {1, kBlock, 1}},
    };
    std::mt19937 generator(8);
    // The pieces are cut from this random data, each starting at `from` mod kBlock.
    std::vector<unsigned char> data(4 * kBlock);
    for (unsigned char& b : data) b = static_cast<unsigned char>(generator());
    Crc32Gatherer gatherer;
    for (const GatheredCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset between cases, so each case also checks that the gatherer starts again from
        // nothing.
        gatherer.Reset();
        std::vector<unsigned char> whole;
        std::size_t from = 0;
        for (const std::size_t size : c.pieces) {
            // Exact-size pieces: ASan catches a read outside them.
            const std::vector<unsigned char> piece(data.begin() + from % kBlock,
                                                   data.begin() + from % kBlock + size);
            gatherer.Add(piece.data(), piece.size());
            whole.insert(whole.end(), piece.begin(), piece.end());
            // After every piece, the gathered value must equal the CRC from 0 of everything added
            // so far, including any bytes still held short of a block.
            ASSERT_EQ(gatherer.Value(), Crc32(0, whole.data(), whole.size()))
                << "after " << whole.size() << " bytes";
            from += size;
        }
    }
}

// --- Posts made by python3-yenc (tests/fixtures/yenc/make_fixtures.sh) ---

const std::filesystem::path kFixtures = GW_YENC_FIXTURES;

// The article's body: everything after its first empty line, or an empty string when it has none.
std::string Body(const std::filesystem::path& article) {
    const std::string text = test::ReadFile(article);
    const size_t blank = text.find("\r\n\r\n");
    return blank == std::string::npos ? "" : text.substr(blank + 4);
}

std::vector<std::string> MultiPartBodies() {
    // Parts 1 to 20 in order, so part n sits at index n - 1.
    std::vector<std::string> bodies;
    for (int part = 1; part <= 20; ++part)
        bodies.push_back(
            Body(kFixtures / "spool/alt.binaries.test.yenc.multi" / std::to_string(part)));
    return bodies;
}

TEST(YencFixtures, SinglePartDecodesByteExact) {
    const auto post =
        test::DecodeYencBodies({Body(kFixtures / "spool/alt.binaries.test.yenc.single/1")});
    EXPECT_EQ(post.fault, YencFault::kNone) << YencFaultText(post.fault);
    EXPECT_EQ(post.name, "sample file.bin");
    EXPECT_EQ(post.bytes, test::ReadFile(kFixtures / "sample.bin"));
}

TEST(YencFixtures, TwentyPartsInAnyOrderDecodeByteExact) {
    const std::string expected = test::ReadFile(kFixtures / "sample.bin");
    std::vector<std::string> bodies = MultiPartBodies();
    std::mt19937 generator(20);
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        const auto post = test::DecodeYencBodies(bodies);
        EXPECT_EQ(post.fault, YencFault::kNone) << YencFaultText(post.fault);
        EXPECT_EQ(post.bytes, expected);
        // The first round decodes the parts in file order, the second reversed, the third
        // shuffled; each round must give the same bytes.
        order == 0 ? std::reverse(bodies.begin(), bodies.end())
                   : std::shuffle(bodies.begin(), bodies.end(), generator);
    }
}

// Replaces the first `from` in body with `to`.
std::string Edited(std::string body, const std::string& from, const std::string& to) {
    // If `from` is missing, the test fails and the body is returned unchanged.
    const size_t at = body.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? body : body.replace(at, from.size(), to);
}

TEST(YencFixtures, DamagedPostsAreRefused) {
    const std::vector<std::string> good = MultiPartBodies();
    struct Case {
        const char* label;
        int part;  // 1-based; 0: part 1 again instead of part 20; -1: part 8 left out
        std::string from, to;
        YencFault fault;
    };
    // The first data character after part 3's "end=9000\r\n" line, which is 10 characters long.
    const std::string part3_data = good[2].substr(good[2].find("end=9000\r\n") + 10, 1);
    // "A" or "B", whichever differs from the original, so the edit always changes that byte.
    const std::string changed(1, static_cast<char>(part3_data[0] == 'A' ? 'B' : 'A'));
    // Each case edits one part's text, or replaces or drops a part, and names the fault the whole
    // post must give.
    const std::vector<Case> cases = {
        {"one data byte changed", 3, "end=9000\r\n" + part3_data, "end=9000\r\n" + changed,
         YencFault::kPartCrcMismatch},
        {"range starting at 0", 3, "begin=6001", "begin=0", YencFault::kBadRange},
        {"range beyond the file", 20, "end=60000", "end=60001", YencFault::kBadRange},
        {"range backwards", 3, "begin=6001 end=9000", "begin=9000 end=6001", YencFault::kBadRange},
        {"range of another size than the data", 3, "end=9000", "end=9001",
         YencFault::kSizeMismatch},
        {"=ypart missing", 3, "=ypart", "=yxxxx", YencFault::kBadRange},
        {"another file's size", 4, "size=60000", "size=60001", YencFault::kOtherFile},
        {"=yend of another part", 3, "part=3 pcrc32", "part=4 pcrc32", YencFault::kPartMismatch},
        {"=yend size disagrees", 3, "=yend size=3000", "=yend size=2999", YencFault::kSizeMismatch},
        {"=yend missing", 3, "=yend", "=yxxx", YencFault::kNoEnd},
        {"file CRC that the parts do not give", 20, "crc32=4dc4e580", "crc32=4dc4e581",
         YencFault::kFileCrcMismatch},
        {"a part twice instead of another", 0, "", "", YencFault::kIncomplete},
        {"a part missing", -1, "", "", YencFault::kIncomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> bodies = good;
        if (c.part == 0) {
            // Part 1 takes part 20's place, so there are still 20 bodies but part 20 is missing.
            bodies.back() = bodies.front();
        } else if (c.part < 0) {
            // Index 7 is part 8.
            bodies.erase(bodies.begin() + 7);
        } else {
            bodies[c.part - 1] = Edited(bodies[c.part - 1], c.from, c.to);
        }
        EXPECT_EQ(test::DecodeYencBodies(bodies).fault, c.fault);
    }
}

}  // namespace
}  // namespace gw
