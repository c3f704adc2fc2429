// The header parse on its own: lines in, attachment start, name, boundary and log line out.
#include "download/article_headers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace gw {
namespace {

using Step = ArticleHeaderParser::Step;

// What Feed reports: the step returned for the last line it fed, and how many lines it fed, the
// deciding line included.
struct Outcome {
    // Stays kContinue if every line is fed without the parser deciding.
    Step step = Step::kContinue;
    int lines_taken = 0;
};

// Feeds the LF-separated lines of `article`, each sent with CR LF, until the parser decides.
Outcome Feed(ArticleHeaderParser& parser, const std::string& article) {
    // std::getline drops each LF, so a CR LF is put back below to give the parser lines as a
    // server sends them.
    std::istringstream in(article);
    std::string line;
    Outcome outcome;
    while (std::getline(in, line)) {
        std::string wire = line + "\r\n";
        // Counted before the call, so the line that decides is included in the count.
        ++outcome.lines_taken;
        outcome.step = parser.TakeLine(wire.data());
        // Stops at the first decision: the lines after it are never given to the parser.
        if (outcome.step != Step::kContinue) break;
    }
    return outcome;
}

// A full-length base64 line; the tests below expect 76 characters to be taken as data where 48 are
// not.
const std::string kBase64Line76(76, 'Q');

// "<digits>.ukn"
bool IsGeneratedName(const std::string& name) {
    // "123.ukn" passes: the dot is at 3, the rest from it is ".ukn", and the first non-digit is
    // that dot. "a1.ukn" fails because its first non-digit is at 0, and ".ukn" fails on dot > 0.
    const size_t dot = name.find('.');
    return dot > 0 && name.substr(dot) == ".ukn" && name.find_first_not_of("0123456789") == dot;
}

TEST(ArticleHeaders, UuencodedArticleGivesNameEstimateAndLogLine) {
    // No outer boundary and a spam limit of 0. With 2 as the second argument, "Lines: 1500" gives
    // the estimate of 3000 checked below.
    ArticleHeaderParser parser("alt.binaries.test", 2, "", 0);
    const Outcome outcome = Feed(parser,
                                 "From: Ann\n"
                                 "Subject: Boats (1/2)\n"
                                 "Newsgroups: alt.binaries.test\n"
                                 "Lines: 1500\n"
                                 "\n"
                                 "Some text before the data\n"
                                 "begin 644 Boats.JPG\n"
                                 "M9F]O\n");
    EXPECT_EQ(outcome.step, Step::kUuencode);
    // Seven lines: four headers, the blank line, the text line and the begin line that decides.
    // The data line is never fed.
    EXPECT_EQ(outcome.lines_taken, 7);
    EXPECT_EQ(parser.name(), "boats.jpg");
    EXPECT_EQ(parser.size_estimate(), 3000u);
    // Each logged header adds a comma and its lowercased value, in the order the headers came:
    // From without a leading space, Subject and Lines with one. Newsgroups is not logged, and
    // LogLine(true) ends with the file name.
    EXPECT_EQ(parser.LogLine(true), "alt.binaries.test,ann, boats (1/2), 1500,boats.jpg\n");
}

TEST(ArticleHeaders, SpamLimitCountsNewsgroups) {
    struct Case {
        int limit;
        const char* groups;
        bool refused;
    };
    // A limit of 5 allows five groups and refuses six; a limit of 0 refuses none of the eight
    // given.
    const Case cases[] = {
        {5, "a,b,c,d,e", false},
        {5, "a,b,c,d,e,f", true},
        {0, "a,b,c,d,e,f,g,h", false},
        {1, "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groups);
        ArticleHeaderParser parser("g", 1, "", c.limit);
        const Outcome outcome = Feed(
            parser, std::string("Newsgroups: ") + c.groups + "\nSubject: x\n\nbegin 644 a.bin\n");
        if (c.refused) {
            EXPECT_EQ(outcome.step, Step::kAbandon);
            // The reason names the limit, not the number of groups in the post.
            EXPECT_EQ(parser.abandon_reason(), "Spam Limit: 5 Groups Exceeded for Post");
            // The log holds the Subject, which came after the Newsgroups line, so the refusal is
            // made after that line was taken. LogLine(false) ends with "No File " in place of a
            // name.
            EXPECT_EQ(parser.LogLine(false), "g, x,No File \n");
        } else {
            EXPECT_EQ(outcome.step, Step::kUuencode);
        }
    }
}

TEST(ArticleHeaders, ShortLineEndsHeaderBlock) {
    // "Xy: 1" is five characters: the Lines header after it is already body text.
    ArticleHeaderParser parser("g", 1, "", 0);
    // "Lines: 400" comes after the short line, so it is body text and leaves the estimate at 0.
    // The lone "." then ends the article before any attachment.
    const Outcome outcome = Feed(parser, "Subject: s\nXy: 1\nLines: 400\n.\n");
    EXPECT_EQ(outcome.step, Step::kArticleEnded);
    EXPECT_EQ(parser.size_estimate(), 0u);
    EXPECT_EQ(parser.LogLine(false), "g, s,No File \n");
}

TEST(ArticleHeaders, FileNamesFromBodyLines) {
    struct Case {
        const char* body_line;  // or lines
        const char* name;
    };
    // Traced expectations: the quoted "01 Shot.JPG" gives "shot.jpg"; an unquoted filename ends at
    // its space; a comma ends even a quoted one; and the parameter matches in any case, with
    // spaces round "=". "username=" names nothing, so its data gets a generated name.
    const Case cases[] = {
        {"Content-Disposition: attachment; filename=\"01 Shot.JPG\"", "shot.jpg"},
        {"Content-Disposition: attachment; filename=my file.jpg", "my"},
        {"content-type: x; FILENAME = \"a,b.gif\"", "a"},
        // A Content-Type's name, when no filename parameter names the file.
        {"Content-Type: application/octet-stream; name=\"Boat.JPG\"", "boat.jpg"},
        {"Content-Type: application/octet-stream;\n\tname = \"Folded.gif\"", "folded.gif"},
        {"Content-Disposition: attachment; filename=\"f.bin\"\n"
         "Content-Type: application/octet-stream; name=\"n.bin\"",
         "f.bin"},
        {"Content-Type: application/octet-stream; name=\"n.bin\"\n"
         "Content-Disposition: attachment; filename=\"f.bin\"",
         "f.bin"},
        {"X-Note: username=\"someone\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body_line);
        ArticleHeaderParser parser("g", 1, "", 0);
        const Outcome outcome =
            Feed(parser, std::string("Subject: s\n\n") + c.body_line + "\n" + kBase64Line76 + "\n");
        EXPECT_EQ(outcome.step, Step::kBase64);
        if (*c.name == '\0') {
            EXPECT_TRUE(IsGeneratedName(parser.name())) << parser.name();
        } else {
            EXPECT_EQ(parser.name(), c.name);
        }
    }
    // A single-part MIME article: its Content-Type is one of the article's own headers.
    ArticleHeaderParser parser("g", 1, "", 0);
    // Here the Content-Type is in the header block itself, and its name still names the data.
    Feed(parser, "Subject: s\nContent-Type: Application/Octet-Stream; name=\"Head.bin\"\n\n" +
                     kBase64Line76 + "\n");
    EXPECT_EQ(parser.name(), "head.bin");
    // With a filename parameter among the headers, neither names it.
    ArticleHeaderParser both("g", 1, "", 0);
    // With both headers in the header block, the expectation is a generated name, not "file.bin"
    // or "type.bin".
    Feed(both,
         "Content-Type: x; name=\"type.bin\"\nContent-Disposition: attachment; "
         "filename=\"file.bin\"\n\n" +
             kBase64Line76 + "\n");
    EXPECT_TRUE(IsGeneratedName(both.name())) << both.name();
}

TEST(ArticleHeaders, BoundaryNeedsQuotesAndStartsAtLetterOrDigit) {
    struct Case {
        const char* header;
        const char* boundary;
    };
    // A quoted value is lowercased and begins at its first letter or digit, so
    // "----=_NextPart_000_0012" gives "nextpart_000_0012". An unquoted value gives no boundary,
    // and a comma ends a quoted one.
    const Case cases[] = {
        {"Content-Type: multipart/mixed; boundary=\"----=_NextPart_000_0012\"",
         "nextpart_000_0012"},
        {"Content-Type: multipart/mixed; boundary=abc", ""},
        {"\tboundary=\"Part,Two\"", "part"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        ArticleHeaderParser parser("g", 1, "", 0);
        // Only headers are fed; the final blank line runs out the text before any decision.
        Feed(parser, std::string("Subject: s\n") + c.header + "\n\n");
        EXPECT_EQ(parser.boundary(), c.boundary);
    }
}

TEST(ArticleHeaders, FurtherAttachmentKeepsArticleBoundaryUnlessItNamesOne) {
    // The third argument is the boundary already in force; a part whose headers name none keeps
    // it.
    ArticleHeaderParser kept("g", 1, "outer", 0);
    Feed(kept, "Content-Type: application/octet-stream\n\n");
    EXPECT_EQ(kept.boundary(), "outer");

    ArticleHeaderParser replaced("g", 1, "outer", 0);
    Feed(replaced, "Content-Type: multipart/alternative; boundary=\"inner\"\n\n");
    EXPECT_EQ(replaced.boundary(), "inner");
}

TEST(ArticleHeaders, Base64DataStartsAtFiftyCharactersWithGeneratedName) {
    ArticleHeaderParser parser("g", 1, "", 0);
    // 48 characters fall short of the fifty a data line needs, so this line is passed over as
    // text.
    const std::string short_line(48, 'Q');
    const Outcome outcome =
        Feed(parser, "Subject: s\n\n" + short_line + "\n" + kBase64Line76 + "\n");
    EXPECT_EQ(outcome.step, Step::kBase64);
    // Subject, blank line, short line and data line: the data line is the fourth and decides.
    EXPECT_EQ(outcome.lines_taken, 4);
    // The deciding data line is kept with its CR LF so decoding can begin with it.
    EXPECT_EQ(parser.lookahead(), kBase64Line76 + "\r\n");
    EXPECT_TRUE(IsGeneratedName(parser.name()));

    // Every generated name is new.
    ArticleHeaderParser next("g", 1, "", 0);
    Feed(next, "Subject: s\n\n" + kBase64Line76 + "\n");
    // A second parser gets the next number; std::stoul reads only the digits before ".ukn".
    EXPECT_EQ(std::stoul(next.name()), std::stoul(parser.name()) + 1);
}

TEST(ArticleHeaders, NamesFromArticlesCannotLeaveTheOutputDirectoryOrHideAsLeftovers) {
    struct Case {
        const char* begin_line;
        const char* name;  // null: a generated name
    };
    // Any path before the last slash, backslash or drive colon is dropped. A name left as "..",
    // "." or empty gets a generated name. Escape, BEL and DEL each become "_", and so does the dot
    // before "gwpart".
    const Case cases[] = {
        {"begin 644 ..\\..\\x.exe", "x.exe"},
        {"begin 644 /etc/passwd", "passwd"},
        {"begin 644 c:autoexec.bat", "autoexec.bat"},
        {"begin 644 ..", nullptr},
        {"begin 644 .", nullptr},
        {"begin 644 sub/", nullptr},
        // Control characters are shown as "_"; a finished file never looks temporary.
        {"begin 644 a\x1b[31mred\a\x7f.bin", "a_[31mred__.bin"},
        {"begin 644 .x.gwpart", ".x_gwpart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begin_line);
        ArticleHeaderParser parser("g", 1, "", 0);
        const Outcome outcome = Feed(parser, std::string("Subject: s\n\n") + c.begin_line + "\n");
        ASSERT_EQ(outcome.step, Step::kUuencode);
        if (c.name != nullptr) {
            EXPECT_EQ(parser.name(), c.name);
        } else {
            EXPECT_TRUE(IsGeneratedName(parser.name()));
        }
    }
}

TEST(ArticleHeaders, GivesUpAtTheTwoHundredthLine) {
    std::string article = "Subject: s\n\n";
    // The limit counts from the first line fed, headers included, so the parser gives up well
    // before the 300 text lines are all read.
    for (int i = 0; i < 300; ++i) article += "just text\n";
    ArticleHeaderParser parser("g", 1, "", 0);
    const Outcome outcome = Feed(parser, article);
    EXPECT_EQ(outcome.step, Step::kAbandon);
    // The line that reaches kMaxHeaderLines is the one that gives up, and it is counted.
    EXPECT_EQ(outcome.lines_taken, kMaxHeaderLines);
    EXPECT_EQ(parser.abandon_reason(), "No File in the First 199 Lines of Post");
}

// A line longer than a read arrives in pieces: the pieces after the first count towards the
// line limit but neither end the article nor the header block.
TEST(ArticleHeaders, PiecesOfAnOverLongLineAreNoLinesOfTheirOwn) {
    ArticleHeaderParser parser("g", 1, "", 0);
    // Sent without CR LF, as the first piece of a line that goes on. Its escape byte shows up as
    // "_" in the log.
    std::string subject = "Subject: long\x1b[2J";
    std::string dot_piece = ".\r\n";
    std::string short_piece = "x\r\n";
    std::string from = "From: ann\r\n";
    std::string end = "\r\n";
    std::string begin = "begin 644 a.bin\r\n";
    EXPECT_EQ(parser.TakeLine(subject.data()), Step::kContinue);
    // The true second argument marks a later piece, so a lone "." here does not end the article as
    // it would as a line of its own.
    EXPECT_EQ(parser.TakeLine(dot_piece.data(), true), Step::kContinue);
    // A piece this short would end the header block if it were a line; as a piece, the From line
    // after it is still a header.
    EXPECT_EQ(parser.TakeLine(short_piece.data(), true), Step::kContinue);
    EXPECT_EQ(parser.TakeLine(from.data()), Step::kContinue);
    EXPECT_EQ(parser.TakeLine(end.data()), Step::kContinue);
    EXPECT_EQ(parser.TakeLine(begin.data()), Step::kUuencode);
    // From is logged after Subject because the headers came in that order.
    EXPECT_EQ(parser.LogLine(true), "g, long_[2j,ann,a.bin\n");

    ArticleHeaderParser limited("g", 1, "", 0);
    std::string piece(4000, 'x');
    Step step = limited.TakeLine(subject.data());
    // The Subject plus kMaxHeaderLines - 1 pieces reach the limit, so pieces count towards it just
    // as lines do.
    for (int i = 1; i < kMaxHeaderLines && step == Step::kContinue; ++i) {
        step = limited.TakeLine(piece.data(), true);
    }
    EXPECT_EQ(step, Step::kAbandon);
    EXPECT_FALSE(limited.abandon_reason().empty());
}

TEST(ArticleHeaders, BodyLinesBeforeTheData) {
    struct Case {
        const char* body;  // then a base64 data line
        Step step;
        const char* name;  // null: a generated name
    };
    // Each body is followed by a 76-character data line, which decides unless the body has already
    // ended the article.
    const Case cases[] = {
        // A begin line without a name drops the name found before it.
        {"filename=\"kept.jpg\"\nbegin 0 x\n", Step::kBase64, nullptr},
        // ".." lines are unstuffed text, not the end of the article.
        {"..\n..filename=\"dotted.bin\"\n", Step::kBase64, "dotted.bin"},
        {"text\n.\nbegin 644 late.bin\n", Step::kArticleEnded, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ArticleHeaderParser parser("g", 1, "", 0);
        const Outcome outcome =
            Feed(parser, std::string("Subject: s\n\n") + c.body + kBase64Line76 + "\n");
        EXPECT_EQ(outcome.step, c.step);
        // An article that ended has no attachment whose name could be checked.
        if (c.step != Step::kBase64) continue;
        if (c.name != nullptr) {
            EXPECT_EQ(parser.name(), c.name);
        } else {
            EXPECT_TRUE(IsGeneratedName(parser.name()));
        }
    }
}

// The "=ybegin" line starts a yEnc attachment, long as it is (base64 would take it as data),
// and is handed on whole for the decoder.
TEST(ArticleHeaders, YencBeginLineNamesTheAttachment) {
    struct Case {
        const char* line;
        const char* name;  // null: a generated name
    };
    // Names keep their spaces and are lowercased, and path parts go as they do for begin lines. An
    // empty or missing name gives a generated one.
    const Case cases[] = {
        {"=ybegin part=1 total=20 line=128 size=60000 name=Sample File.BIN", "sample file.bin"},
        {"=ybegin line=128 size=60000 name=..\\..\\up/x.exe", "x.exe"},
        {"=ybegin line=128 size=60000 name=", nullptr},
        {"=ybegin line=128 size=60000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ArticleHeaderParser parser("g", 1, "", 0);
        // A text line comes first, so the =ybegin line is a body line, not the first line after
        // the headers.
        const Outcome outcome = Feed(parser, std::string("Subject: s\n\ntext\n") + c.line + "\n");
        EXPECT_EQ(outcome.step, Step::kYenc);
        // The whole line, CR LF included, is kept for the decoder.
        EXPECT_EQ(parser.lookahead(), std::string(c.line) + "\r\n");
        if (c.name != nullptr) {
            EXPECT_EQ(parser.name(), c.name);
        } else {
            EXPECT_TRUE(IsGeneratedName(parser.name())) << parser.name();
        }
    }
}

TEST(ArticleHeaders, HeaderFieldsShorterThanTheirOffsetsLogNothing) {
    ArticleHeaderParser parser("g", 3, "", 0);
    // "From: " has six characters and "subject:" eight, so both log empty values, while "Lines: -"
    // logs " -". The dash is no number, so the estimate stays 0.
    Feed(parser, "From: \nLines: -\nsubject:\n\n");
    // The fields come in the order From, Lines, Subject, the order in which those headers were
    // fed.
    EXPECT_EQ(parser.LogLine(false), "g,, -,,No File \n");
    EXPECT_EQ(parser.size_estimate(), 0u);
}

}  // namespace
}  // namespace gw
