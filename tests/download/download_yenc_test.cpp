// yEnc posts through whole engine runs: posts made by python3-yenc (tests/fixtures/yenc) and by
// the post encoder decode byte for byte, wherever their parts sit in the group; a part whose
// bytes or range disagree with its "=y" lines costs the post, and no file is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "engine/engine.h"
#include "engine_harness.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(GW_FIXTURE_DIR) / "yenc";
constexpr char kSingle[] = "alt.binaries.test.yenc.single";
constexpr char kMulti[] = "alt.binaries.test.yenc.multi";
constexpr int kMultiParts = 20;

class DownloadYenc : public ::testing::Test {
  protected:
    // Copies fixture article `number` of `group` into the test's spool as article `as`.
    void CopyFixture(const std::string& group, int number, int as) {
        const fs::path to = h.spool().root() / group;
        fs::create_directories(to);
        fs::copy_file(kFixtures / "spool" / group / std::to_string(number),
                      to / std::to_string(as));
    }

    // The fixture post of 20 parts, article k of the group holding part order[k-1].
    void CopyMulti(const std::vector<int>& order) {
        for (size_t k = 0; k < order.size(); ++k)
            CopyFixture(kMulti, order[k], static_cast<int>(k + 1));
    }

    static std::vector<int> PartsInOrder() {
        std::vector<int> order(kMultiParts);
        for (int part = 1; part <= kMultiParts; ++part) order[part - 1] = part;
        return order;
    }

    // Rewrites article `number` of `group` in the test's spool.
    void EditArticle(const std::string& group, int number,
                     const std::function<void(std::string&)>& edit) {
        const fs::path path = h.spool().root() / group / std::to_string(number);
        std::string text = ReadFile(path);
        edit(text);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    std::string Sample() const { return ReadFile(kFixtures / "sample.bin"); }

    EngineHarness h;
};

TEST_F(DownloadYenc, PythonYencPostsDecodeByteExact) {
    CopyFixture(kSingle, 1, 1);
    CopyMulti(PartsInOrder());
    ASSERT_NO_FATAL_FAILURE(h.Run({kSingle, kMulti}));

    EXPECT_TRUE(ReadFile(h.GroupDirectory(kSingle) / "sample file.bin") == Sample())
        << "the file differs";
    EXPECT_TRUE(ReadFile(h.GroupDirectory(kMulti) / "sample.bin") == Sample())
        << "the file differs";
    EXPECT_TRUE(h.ErrorTexts(kErrorPostAbandoned).empty());
}

TEST_F(DownloadYenc, PartsPostedOutOfOrderGiveTheRightFile) {
    std::vector<int> order = PartsInOrder();
    std::reverse(order.begin(), order.end());
    std::rotate(order.begin(), order.begin() + 7, order.end());
    CopyMulti(order);
    ASSERT_NO_FATAL_FAILURE(h.Run({kMulti}));

    EXPECT_TRUE(ReadFile(h.GroupDirectory(kMulti) / "sample.bin") == Sample())
        << "the file differs";
}

// A part whose "=ypart" range does not match its subject's place still lands where its range
// says: part 3's articles swapped with part 4's under each other's subjects.
TEST_F(DownloadYenc, EachPartIsWrittenAtItsOwnRange) {
    CopyMulti(PartsInOrder());
    const fs::path dir = h.spool().root() / kMulti;
    std::string third = ReadFile(dir / "3");
    std::string fourth = ReadFile(dir / "4");
    const auto subject_of = [](const std::string& text) {
        const size_t at = text.find("Subject: ");
        return text.substr(at, text.find('\r', at) - at);
    };
    const std::string third_subject = subject_of(third);
    const std::string fourth_subject = subject_of(fourth);
    third.replace(third.find(third_subject), third_subject.size(), fourth_subject);
    fourth.replace(fourth.find(fourth_subject), fourth_subject.size(), third_subject);
    std::ofstream(dir / "3", std::ios::binary | std::ios::trunc) << third;
    std::ofstream(dir / "4", std::ios::binary | std::ios::trunc) << fourth;
    ASSERT_NO_FATAL_FAILURE(h.Run({kMulti}));

    EXPECT_TRUE(ReadFile(h.GroupDirectory(kMulti) / "sample.bin") == Sample())
        << "the file differs";
}

// Replaces the rest of the line that starts with `key` (from `key` on) by `text`.
void ReplaceLine(std::string& article, const std::string& key, const std::string& text) {
    const size_t at = article.find(key);
    article.replace(at, article.find('\r', at) - at, text);
}

TEST_F(DownloadYenc, PostsThatContradictTheirYencLinesAreAbandoned) {
    struct Case {
        const char* what;
        int article;  // of the 20-part post
        std::function<void(std::string&)> edit;
        const char* error;
    };
    const Case cases[] = {
        {"one byte of a data line changed", 7,
         [](std::string& text) {
             // A plain character of the first data line, made another plain one.
             size_t at = text.find("\r\n", text.find("=ypart")) + 40;
             while (text[at] == '=' || text[at - 1] == '=') ++at;
             text[at] = text[at] == 'a' ? 'b' : 'a';
         },
         "sample.bin - yEnc part CRC mismatch"},
        {"a range past the file's end", 12,
         [](std::string& text) { ReplaceLine(text, "=ypart", "=ypart begin=57001 end=60001"); },
         "sample.bin - yEnc part range outside the file"},
        {"a range over the next part's", 5,
         [](std::string& text) { ReplaceLine(text, "=ypart", "=ypart begin=15001 end=18000"); },
         "sample.bin - yEnc parts do not make up the file"},
        {"a part without its end line", 20,
         [](std::string& text) { text.erase(text.find("=yend")); },
         "sample.bin - yEnc part without its end line"},
        {"a size that disagrees", 9,
         [](std::string& text) { ReplaceLine(text, "=yend", "=yend size=2999 part=9"); },
         "sample.bin - yEnc part size mismatch"},
        {"a wrong file CRC", 20,
         [](std::string& text) { ReplaceLine(text, " crc32=", " crc32=00000000"); },
         "sample.bin - yEnc file CRC mismatch"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A group of its own for each case, so that no run sees another's articles.
        const std::string group = std::string(kMulti) + ".bad" + std::to_string(++run);
        for (int part = 1; part <= kMultiParts; ++part) {
            const fs::path to = h.spool().root() / group;
            fs::create_directories(to);
            fs::copy_file(kFixtures / "spool" / kMulti / std::to_string(part),
                          to / std::to_string(part));
        }
        EditArticle(group, c.article, c.edit);
        ASSERT_NO_FATAL_FAILURE(h.Run({group}));

        EXPECT_TRUE(h.FilesIn(group).empty());
        const std::vector<std::string> errors = h.ErrorTexts(kErrorPostAbandoned);
        ASSERT_EQ(errors.size(), static_cast<size_t>(run));
        EXPECT_EQ(errors.back(), c.error);
    }
}

// The post encoder's posts: lines that start with "." arrive dot-stuffed, and bytes that need
// escapes at a line's start and end decode as well.
TEST_F(DownloadYenc, EncoderPostsWithDotsAndEscapesDecode) {
    const std::string group = "alt.binaries.test.yenc.made";
    std::string bytes = EngineHarness::Bytes(40000, 77);
    // '.' - 42 and the critical characters '\0', '\n', '\r', '=' - 42, where lines start and end.
    for (size_t at = 0; at + 4 < bytes.size(); at += 97) {
        bytes[at] = static_cast<char>('.' - 42);
        bytes[at + 1] = static_cast<char>(static_cast<unsigned char>('=' - 42));
        bytes[at + 2] = static_cast<char>(static_cast<unsigned char>(0 - 42));
    }
    postenc::PostOptions options;
    options.group = group;
    postenc::AddToSpool(h.spool(), group, postenc::YencPost({"Made.BIN", bytes}, 4, options));
    ASSERT_NO_FATAL_FAILURE(h.Run({group}));

    EXPECT_TRUE(ReadFile(h.GroupDirectory(group) / "made.bin") == bytes) << "the file differs";
}

}  // namespace
}  // namespace gw::test
