// The post encoder: its encodings checked with independent decoders (and Debian's uudecode when
// present), the structure of the posts, and the spool layout that the news server reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "child_process.h"
#include "reference_decoders.h"
#include "temp_dir.h"
#include "tools/postenc/base64_encoder.h"
#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"
#include "tools/postenc/uu_encoder.h"
#include "tools/postenc/yenc_encoder.h"

namespace gw::postenc {
namespace {

using namespace std::chrono_literals;

// Fills size bytes from a Mersenne Twister seeded with seed, keeping only the low 8 bits of each
// draw. The same size and seed always give the same bytes, so a failing case can be repeated.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
    return bytes;
}

// Returns the value of the first header whose name matches exactly, case included. When none
// matches it returns an empty string, which the tests read as an absent header.
std::string HeaderValue(const Headers& headers, const std::string& name) {
    for (const Header& header : headers)
        if (header.name == name) return header.value;
    return "";
}

// The body of an article file: what follows the first empty line.
std::string BodyOf(const std::string& article) {
    // For "Subject: x\n\nbody\n" the blank is found at 9 and the body is "body\n"; an article with
    // no empty line gives "".
    size_t blank = article.find("\n\n");
    return blank == std::string::npos ? "" : article.substr(blank + 2);
}

// Concatenates the bodies in order, so the parts of a split post can be decoded as one text.
std::string JoinBodies(const std::vector<Article>& articles) {
    std::string text;
    for (const Article& article : articles) text += article.body;
    return text;
}

TEST(Encoders, MatchKnownVectors) {
    // "Cat" is three bytes, so its single data line starts with the length character '#' (32 + 3)
    // followed by four symbols. The "`" line is the zero-length line that ends the data, and empty
    // input yields only that line.
    EXPECT_EQ(UuencodeLines("Cat"), (std::vector<std::string>{"#0V%T", "`"}));
    EXPECT_EQ(UuencodeLines(""), (std::vector<std::string>{"`"}));
    // Covers every padding case: one and four input bytes leave two pad characters, two and five
    // leave one, and multiples of three leave none.
    const std::vector<std::pair<std::string, std::string>> base64 = {{"", ""},
                                                                     {"f", "Zg=="},
                                                                     {"fo", "Zm8="},
                                                                     {"foo", "Zm9v"},
                                                                     {"foob", "Zm9vYg=="},
                                                                     {"fooba", "Zm9vYmE="},
                                                                     {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : base64) EXPECT_EQ(Base64(plain), encoded) << plain;
}

TEST(Encoders, LineLayoutAndRoundTripForEverySizeAroundALine) {
    // A uuencoded line holds 45 bytes, so these sizes sit just below, at and above one and two
    // full lines, plus empty input and a many-line size; each seed is the size itself.
    for (size_t size : {0, 1, 2, 3, 44, 45, 46, 89, 90, 91, 1000}) {
        std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        std::vector<std::string> uu = UuencodeLines(bytes);
        ASSERT_EQ(uu.back(), "`") << size;
        // Every line except the last data line and the "`" line must be full: one length character
        // plus 60 symbols for 45 bytes.
        for (size_t i = 0; i + 2 < uu.size(); ++i) EXPECT_EQ(uu[i].size(), 61u) << size;
        // The reference decoder needs begin and end lines around the data, which UuencodeLines
        // does not produce; the mode and name here are arbitrary.
        std::string text = "begin 644 x\n";
        for (const std::string& line : uu) text += line + "\n";
        auto file = gw::test::Uudecode(text + "end\n");
        ASSERT_TRUE(file) << size;
        EXPECT_EQ(file->bytes, bytes) << size;

        std::vector<std::string> lines = Base64Lines(bytes);
        // Only the last base64 line may be shorter than kBase64LineLength.
        for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), kBase64LineLength);
        std::string joined;
        for (const std::string& line : lines) joined += line + "\n";
        EXPECT_EQ(gw::test::DecodeBase64(joined), bytes) << size;
    }
}

TEST(Encoders, ReferenceDecodersReadTheUuenviewFixtures) {
    // GW_FIXTURES_DIR is a string literal, so the suffix is joined to it at compile time.
    std::filesystem::path fixtures = GW_FIXTURES_DIR "/uuenview";
    std::string sample = gw::test::ReadFile(fixtures / "sample.bin");
    ASSERT_EQ(sample.size(), 20000u);

    std::string uu_text;
    // The uu fixture is one file split over articles 1 to 3. Their bodies are concatenated and
    // decoded as one text, which relies on the decoder skipping empty lines between parts.
    for (int part = 1; part <= 3; ++part)
        uu_text += BodyOf(gw::test::ReadFile(fixtures / "spool/alt.binaries.test.uuenview.uu" /
                                             std::to_string(part)));
    auto uu = gw::test::Uudecode(uu_text);
    ASSERT_TRUE(uu);
    EXPECT_EQ(uu->name, "sample.bin");
    EXPECT_EQ(uu->bytes, sample);

    // The MIME fixture's body, after the headers, must decode as plain base64 to the same sample.
    std::string mime = gw::test::ReadFile(fixtures / "spool/alt.binaries.test.uuenview.mime/1");
    EXPECT_EQ(gw::test::DecodeBase64(BodyOf(mime)), sample);
}

TEST(UuencodedPost, PartsSubjectsAndHeaders) {
    struct Case {
        SubjectStyle style;
        int parts;
        std::vector<std::string> subjects;
    };
    // kParen puts "(part/total)" after the name, kBracket puts "[part/total]" before it, and kOf
    // puts "[part of total]" after it. A single part still carries "(1/1)".
    const std::vector<Case> cases = {
        {SubjectStyle::kParen, 1, {"pic.jpg (1/1)"}},
        {SubjectStyle::kParen, 3, {"pic.jpg (1/3)", "pic.jpg (2/3)", "pic.jpg (3/3)"}},
        {SubjectStyle::kBracket, 2, {"[1/2] pic.jpg", "[2/2] pic.jpg"}},
        {SubjectStyle::kOf, 2, {"pic.jpg [1 of 2]", "pic.jpg [2 of 2]"}},
    };
    // 5000 bytes make about 112 data lines, enough to split into three parts.
    Attachment file{"pic.jpg", RandomBytes(5000, 7)};
    for (const Case& c : cases) {
        PostOptions options;
        options.group = "alt.test";
        options.style = c.style;
        std::vector<Article> articles = UuencodedPost(file, c.parts, options);
        ASSERT_EQ(articles.size(), c.subjects.size());
        std::set<std::string> ids;
        for (size_t i = 0; i < articles.size(); ++i) {
            const Article& article = articles[i];
            EXPECT_EQ(HeaderValue(article.headers, "Subject"), c.subjects[i]);
            EXPECT_EQ(HeaderValue(article.headers, "Newsgroups"), "alt.test");
            EXPECT_FALSE(HeaderValue(article.headers, "From").empty());
            // Lines must equal the number of body lines as SplitLines counts them.
            EXPECT_EQ(HeaderValue(article.headers, "Lines"),
                      std::to_string(gw::test::SplitLines(article.body).size()));
            ids.insert(HeaderValue(article.headers, "Message-ID"));
            // rfind at position 0 is a prefix test. Only the first part may carry the begin line,
            // and only the last may end with the "`" line and end.
            EXPECT_EQ(article.body.rfind("begin 644 pic.jpg\n", 0) == 0, i == 0);
            EXPECT_EQ(article.body.ends_with("\n`\nend\n"), i + 1 == articles.size());
        }
        EXPECT_EQ(ids.size(), articles.size()) << "Message-IDs must differ between parts";
        // Decoding the concatenated parts checks that the split neither loses nor repeats a line.
        auto decoded = gw::test::Uudecode(JoinBodies(articles));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->mode, "644");
        EXPECT_EQ(decoded->name, "pic.jpg");
        EXPECT_EQ(decoded->bytes, file.bytes);
    }
}

TEST(UuencodedPost, DecodesWithDebianUudecode) {
    // Runs only where the system uudecode exists; it must read the four concatenated parts as one
    // file and write exactly the original bytes.
    if (!std::filesystem::exists("/usr/bin/uudecode")) GTEST_SKIP() << "uudecode not installed";
    gw::test::TempDir dir;
    Attachment file{"data.bin", RandomBytes(10000, 11)};
    PostOptions options;
    options.group = "alt.test";
    gw::test::WriteFile(dir / "post.uu", JoinBodies(UuencodedPost(file, 4, options)));
    std::string output;
    // RunToEnd returns the exit status and collects the output, which is printed on failure; 30s
    // bounds the run.
    int status = gw::test::RunToEnd(
        {"/usr/bin/uudecode", "-o", (dir / "out").string(), (dir / "post.uu").string()}, 30s,
        &output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(gw::test::ReadFile(dir / "out"), file.bytes);
}

TEST(UuencodedPost, RefusesImpossibleSplitsAndUnsafeNames) {
    PostOptions options;
    options.group = "alt.test";
    // Three lines allow at most three parts, so four parts are refused, and zero parts are refused
    // too.
    Attachment small{"a.bin", std::string(90, 'x')};  // two data lines and the "`" line
    EXPECT_NO_THROW(UuencodedPost(small, 3, options));
    EXPECT_THROW(UuencodedPost(small, 4, options), std::invalid_argument);
    EXPECT_THROW(UuencodedPost(small, 0, options), std::invalid_argument);
    // Names that are empty or that contain a double quote, LF or CR must be refused.
    for (std::string name : {"", "a\"b", "a\nb", "a\rb"})
        EXPECT_THROW(UuencodedPost({name, "x"}, 1, options), std::invalid_argument) << name;
}

TEST(UuencodedPost, NewsgroupsLineNamesTheChosenNumberOfGroups) {
    PostOptions options;
    options.group = "alt.test";
    // groups_count sets how many groups the Newsgroups line names. The commas plus one count them,
    // and the chosen group must come first.
    for (int count : {1, 5, 6}) {
        options.groups_count = count;
        std::string line =
            HeaderValue(UuencodedPost({"a", "x"}, 1, options)[0].headers, "Newsgroups");
        EXPECT_EQ(std::count(line.begin(), line.end(), ',') + 1, count) << line;
        EXPECT_TRUE(line.starts_with("alt.test")) << line;
    }
}

TEST(YencPost, LinesEscapesAndFieldsOfEveryPart) {
    struct Case {
        size_t size;
        int parts;
    };
    PostOptions options;
    options.group = "alt.test";
    // Sizes 0 and 1 give the smallest files in one part; 30000 bytes in seven parts exercise the
    // part fields and offsets.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{5000, 1}, Case{30000, 7}}) {
        SCOPED_TRACE(c.size);
        // The name contains a space, and it must appear as is in the name= field at the end of the
        // =ybegin line.
        Attachment file{"my pic.jpg", RandomBytes(c.size, static_cast<unsigned>(c.size))};
        std::vector<Article> articles = YencPost(file, c.parts, options);
        ASSERT_EQ(articles.size(), static_cast<size_t>(c.parts));
        // next is the 1-based offset where the following part must begin; the end= value on each
        // =ypart line moves it on.
        size_t next = 1;
        for (int part = 1; part <= c.parts; ++part) {
            const Article& article = articles[part - 1];
            EXPECT_EQ(HeaderValue(article.headers, "Subject"),
                      PartSubject(SubjectStyle::kParen, "my pic.jpg", part, c.parts));
            const std::vector<std::string> lines = gw::test::SplitLines(article.body);
            // Every part carries the size and name of the whole file, not of the part.
            const std::string size = " size=" + std::to_string(c.size) + " name=my pic.jpg";
            size_t data = 1;
            if (c.parts == 1) {
                EXPECT_EQ(lines.front(), "=ybegin line=128" + size);
            } else {
                EXPECT_EQ(lines.front(), "=ybegin part=" + std::to_string(part) + " total=" +
                                             std::to_string(c.parts) + " line=128" + size);
                EXPECT_TRUE(lines[1].starts_with("=ypart begin=" + std::to_string(next) + " "))
                    << lines[1];
                // Reads the number after "end=", so begin=1 end=4286 would set next to 4287 for
                // the following part.
                next = std::stoul(lines[1].substr(lines[1].find("end=") + 4)) + 1;
                data = 2;
            }
            EXPECT_TRUE(lines.back().starts_with("=yend size=")) << lines.back();
            // Checks only the data lines, skipping the header lines and the final =yend line.
            for (size_t i = data; i + 1 < lines.size(); ++i) {
                const std::string& line = lines[i];
                // A line may run one character over kYencLineLength, which happens when it ends
                // with an escape pair.
                EXPECT_LE(line.size(), kYencLineLength + 1);
                // The three-argument string keeps the NUL; a plain literal would end before it,
                // and NUL would not be searched for.
                EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
                // A space or tab at either end of a line must be escaped.
                for (char blank : {' ', '\t'}) {
                    EXPECT_NE(line.front(), blank);
                    EXPECT_NE(line.back(), blank);
                }
                EXPECT_NE(line.back(), '=') << "an escape split at the line end";
            }
        }
        if (c.parts > 1) {
            // After the last part, next is one past the file's end, so the part ranges start at 1,
            // leave no gap and reach the last byte.
            EXPECT_EQ(next, c.size + 1) << "the parts must cover the file";
        }
    }
    // Two bytes cannot make three parts, an empty file cannot be split into two, and a name with
    // LF is refused.
    EXPECT_THROW(YencPost({"a", "xy"}, 3, options), std::invalid_argument);
    EXPECT_THROW(YencPost({"a", ""}, 2, options), std::invalid_argument);
    EXPECT_THROW(YencPost({"a\nb", "x"}, 1, options), std::invalid_argument);
}

// Every byte value at the start, in the middle and at the end of a line, so that each escape
// rule is met; python3-yenc must decode the parts to the file and agree with every CRC.
TEST(YencPost, DecodesWithPython3Yenc) {
    // std::system returns nonzero when python3 is missing or the import fails; the redirect hides
    // that error output.
    if (std::system("/usr/bin/python3 -c 'import yenc' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-yenc not installed";
    gw::test::TempDir dir;
    std::string bytes;
    // Three runs of all 256 values put each byte at several positions in the lines; the random
    // tail gives five parts a useful size.
    for (int round = 0; round < 3; ++round)
        for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    bytes += RandomBytes(20000, 3);
    // 0xCBF43926 is the standard CRC-32 check value for "123456789", so YencCrc32 must compute the
    // common CRC-32.
    EXPECT_EQ(YencCrc32("123456789"), 0xCBF43926u);
    PostOptions options;
    options.group = "alt.test";
    // The first three entries are fixed, and the part paths are appended after them.
    std::vector<std::string> argv = {"/usr/bin/python3", GW_TOOLS_TEST_DIR "/yenc_reader.py",
                                     (dir / "out").string()};
    const std::vector<Article> articles = YencPost({"all.bin", bytes}, 5, options);
    for (size_t i = 0; i < articles.size(); ++i) {
        argv.push_back((dir / ("part" + std::to_string(i))).string());
        gw::test::WriteFile(argv.back(), articles[i].body);
    }
    // Reverses only the part paths, starting at index 3, so the reader gets the parts last one
    // first.
    std::reverse(argv.begin() + 3, argv.end());  // parts out of order
    std::string output;
    ASSERT_EQ(gw::test::RunToEnd(argv, 30s, &output), 0) << output;
    EXPECT_EQ(gw::test::ReadFile(dir / "out"), bytes);
}

// Splits a MIME body at its boundary: the parts between the delimiters, and whether the
// closing delimiter came last.
std::vector<std::string> MimeParts(const std::string& body, const std::string& boundary,
                                   bool* closed) {
    std::vector<std::string> parts;
    std::string current;
    bool in_part = false;
    *closed = false;
    for (const std::string& line : gw::test::SplitLines(body)) {
        // Both the opening delimiter and the closing one (with "--" appended) end the part in
        // progress.
        if (line == "--" + boundary || line == "--" + boundary + "--") {
            // Lines before the first delimiter are a preamble; they are dropped because in_part is
            // still false.
            if (in_part) parts.push_back(current);
            current.clear();
            in_part = true;
            *closed = line.ends_with("--") && line.size() == boundary.size() + 4;
            continue;
        }
        // Any line after the closing delimiter fails the test, and a part that no delimiter
        // follows is never returned.
        EXPECT_FALSE(*closed) << "text after the closing delimiter";
        current += line + "\n";
    }
    return parts;
}

TEST(MimePost, MultipartStructureDecodesToEveryAttachment) {
    // Tests one attachment and then three, of 2000, 2037 and 2074 bytes, so their base64 tails
    // differ.
    for (size_t count : {1, 3}) {
        std::vector<Attachment> files;
        for (size_t i = 0; i < count; ++i)
            files.push_back({"file" + std::to_string(i) + ".bin",
                             RandomBytes(2000 + 37 * i, static_cast<unsigned>(i))});
        PostOptions options;
        options.group = "alt.test";
        Article article = MimePost(files, options);
        EXPECT_EQ(HeaderValue(article.headers, "MIME-Version"), "1.0");
        std::string type = HeaderValue(article.headers, "Content-Type");
        const std::string prefix = "multipart/mixed; boundary=\"";
        ASSERT_TRUE(type.starts_with(prefix) && type.ends_with("\"")) << type;
        // Takes what lies between the opening quote and the final one: boundary="xyz" gives xyz.
        std::string boundary = type.substr(prefix.size(), type.size() - prefix.size() - 1);
        EXPECT_EQ(HeaderValue(article.headers, "Lines"),
                  std::to_string(gw::test::SplitLines(article.body).size()));

        bool closed = false;
        std::vector<std::string> parts = MimeParts(article.body, boundary, &closed);
        EXPECT_TRUE(closed);
        ASSERT_EQ(parts.size(), count);
        for (size_t i = 0; i < count; ++i) {
            // Within a part, the headers end at the first empty line.
            size_t blank = parts[i].find("\n\n");
            ASSERT_NE(blank, std::string::npos);
            // blank + 1 keeps the LF of the last header, so each header search below can require
            // its line end.
            std::string head = parts[i].substr(0, blank + 1);
            const std::string& name = files[i].name;
            EXPECT_NE(head.find("Content-Type: application/octet-stream; name=\"" + name + "\"\n"),
                      std::string::npos)
                << head;
            EXPECT_NE(head.find("Content-Transfer-Encoding: base64\n"), std::string::npos);
            EXPECT_NE(head.find("Content-Disposition: attachment; filename=\"" + name + "\"\n"),
                      std::string::npos);
            // The content after the empty line must decode to exactly the attachment's bytes.
            EXPECT_EQ(gw::test::DecodeBase64(parts[i].substr(blank + 2)), files[i].bytes);
        }
    }
}

TEST(MimePost, SubjectIsTheTitleOrTheNames) {
    PostOptions options;
    options.group = "alt.test";
    std::vector<Attachment> files = {{"a.jpg", "1"}, {"b.jpg", "2"}};
    // Without a title, the subject joins the attachment names with " + ".
    EXPECT_EQ(HeaderValue(MimePost(files, options).headers, "Subject"), "a.jpg + b.jpg");
    options.title = "Holiday";
    EXPECT_EQ(HeaderValue(MimePost(files, options).headers, "Subject"), "Holiday");
    // An empty attachment list throws even when a title is set.
    EXPECT_THROW(MimePost({}, options), std::invalid_argument);
}

TEST(Spool, NumbersArticlesPerGroupAndWritesTheFileFormat) {
    gw::test::TempDir dir;
    Spool spool(dir.path());
    // Numbers in alt.late start at 500, while alt.a, which has no first number set, starts at 1.
    spool.SetFirstNumber("alt.late", 500);
    EXPECT_EQ(spool.AddArticle("alt.a", {{"Subject", "one"}}, "body 1\n"), 1u);
    EXPECT_EQ(spool.AddArticle("alt.a", {{"Subject", "two"}}, "no final line end"), 2u);
    EXPECT_EQ(spool.AddArticle("alt.late", {}, ""), 500u);
    EXPECT_EQ(spool.AddArticle("alt.late", {}, ""), 501u);
    EXPECT_EQ(gw::test::ReadFile(dir / "alt.a/1"), "Subject: one\n\nbody 1\n");
    // A body without a final LF gets one added, and an empty line separates the headers from the
    // body.
    EXPECT_EQ(gw::test::ReadFile(dir / "alt.a/2"), "Subject: two\n\nno final line end\n");

    // A second writer, or a hand-made file, continues after the highest number present.
    gw::test::WriteFile(dir / "alt.a/40", "Subject: by hand\n\n");
    // A fresh Spool on the same directory scans it. File 40 is the highest there, so the next
    // number is 41, not 3.
    EXPECT_EQ(Spool(dir.path()).AddArticle("alt.a", {}, ""), 41u);

    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "alt.a"))
        names.insert(entry.path().filename().string());
    // The group directory must hold exactly these four files and nothing else.
    EXPECT_EQ(names, (std::set<std::string>{"1", "2", "40", "41"}));
}

TEST(Spool, RefusesGroupNamesOutsideTheSpool) {
    gw::test::TempDir dir;
    Spool spool(dir / "spool");
    // Empty names, dot names and names with a slash or backslash all throw, and none may create
    // anything above the spool.
    for (std::string group : {"", ".", "..", "../escape", "a/b", "a\\b"})
        EXPECT_THROW(spool.AddArticle(group, {}, "x"), std::runtime_error) << group;
    EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
}

class PostencCommand : public ::testing::Test {
  protected:
    // args is taken by value, so the binary path can be put first without changing the caller's
    // vector.
    int Run(std::vector<std::string> args, std::string* output) {
        args.insert(args.begin(), GW_POSTENC_PATH);
        return gw::test::RunToEnd(args, 60s, output);
    }
    // Each test gets a fresh temporary directory.
    gw::test::TempDir dir_;
};

TEST_F(PostencCommand, PostsFilesIntoTheSpool) {
    std::string a = RandomBytes(3000, 1), b = RandomBytes(100, 2);
    gw::test::WriteFile(dir_ / "a.bin", a);
    gw::test::WriteFile(dir_ / "b.bin", b);
    std::string spool = (dir_ / "spool").string(), output;
    // --first 10 numbers the three parts 10 to 12. The output line reports the group, the number
    // range and the file name.
    ASSERT_EQ(Run({"--spool", spool, "--group", "alt.test", "--parts", "3", "--style", "of",
                   "--first", "10", (dir_ / "a.bin").string()},
                  &output),
              0)
        << output;
    EXPECT_EQ(output, "alt.test 10-12 a.bin\n");
    // No --first is given, so numbering continues from the spool at 13; the two files make a
    // single MIME article.
    ASSERT_EQ(Run({"--spool", spool, "--group", "alt.test", "--mime", "--groups-count", "3",
                   (dir_ / "a.bin").string(), (dir_ / "b.bin").string()},
                  &output),
              0)
        << output;
    EXPECT_EQ(output, "alt.test 13 MIME\n");
    ASSERT_EQ(Run({"--spool", spool, "--group", "alt.test", "--yenc", "--parts", "2",
                   (dir_ / "b.bin").string()},
                  &output),
              0)
        << output;
    EXPECT_EQ(output, "alt.test 14-15 b.bin\n");

    std::string uu;
    for (int n = 10; n <= 12; ++n) {
        std::string article = gw::test::ReadFile(dir_ / "spool/alt.test" / std::to_string(n));
        // Article n is part n − 9 of 3 in the kOf style.
        EXPECT_NE(article.find("Subject: a.bin [" + std::to_string(n - 9) + " of 3]\n"),
                  std::string::npos);
        uu += BodyOf(article);
    }
    auto decoded = gw::test::Uudecode(uu);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bytes, a);
    std::string mime = gw::test::ReadFile(dir_ / "spool/alt.test/13");
    // With --groups-count 3, more groups must follow alt.test on the Newsgroups line.
    EXPECT_NE(mime.find("Newsgroups: alt.test,"), std::string::npos);
    EXPECT_NE(mime.find("filename=\"b.bin\""), std::string::npos);
    // Article 15 is the second yEnc part, and its size field is that of the whole file.
    EXPECT_TRUE(BodyOf(gw::test::ReadFile(dir_ / "spool/alt.test/15"))
                    .starts_with("=ybegin part=2 total=2 line=128 size=100 name=b.bin\n"));
}

TEST_F(PostencCommand, ReportsUsageErrors) {
    gw::test::WriteFile(dir_ / "a.bin", "x");
    // Each of these must exit 2 and print the usage: no arguments, no --group, zero parts, an
    // unknown style, an unknown option, and --yenc with --mime together.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--spool", (dir_ / "s").string(), (dir_ / "a.bin").string()},
        {"--spool", (dir_ / "s").string(), "--group", "g", "--parts", "0",
         (dir_ / "a.bin").string()},
        {"--spool", (dir_ / "s").string(), "--group", "g", "--style", "odd",
         (dir_ / "a.bin").string()},
        {"--spool", (dir_ / "s").string(), "--group", "g", "--bogus", (dir_ / "a.bin").string()},
        {"--spool", (dir_ / "s").string(), "--group", "g", "--yenc", "--mime",
         (dir_ / "a.bin").string()},
    };
    for (const auto& args : bad) {
        std::string output;
        EXPECT_EQ(Run(args, &output), 2) << output;
        EXPECT_NE(output.find("Usage: gw-postenc"), std::string::npos);
    }
    std::string output;
    // A file that cannot be read is a different failure and exits with status 1.
    EXPECT_EQ(Run({"--spool", (dir_ / "s").string(), "--group", "g", (dir_ / "missing").string()},
                  &output),
              1);
    EXPECT_NE(output.find("cannot read"), std::string::npos) << output;
}

}  // namespace
}  // namespace gw::postenc
