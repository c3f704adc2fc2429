/*
 * Tests ReadNzb on NZB text and ReadNzbFile on plain and gzip files. Each parsed document is
 * flattened by Describe into one line for exact comparison. The cases cover parsing quirks, error
 * text for malformed XML, external entities and unreadable paths.
 */
#include "nzb/nzb_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>

#include "nzb_text.h"
#include "temp_dir.h"

namespace gw::test {
namespace {

// The document as one line: meta, then each file with its segments "number:bytes:id" and its
// counts of repeated, dropped and missing segments.
std::string Describe(const NzbDocument& document) {
    // Message-IDs are read through the document's MessageId, not from the segment alone.
    std::string text = "title=" + document.title + " category=" + document.category +
                       " password=" + document.password;
    for (const NzbFile& file : document.files) {
        text += " | '" + file.subject + "' by " + file.poster + " at " + std::to_string(file.date) +
                " in";
        for (const std::string& group : file.groups) text += " " + group;
        text += " [";
        for (const NzbSegment& segment : file.segments) {
            // A space is put between segments but not after the opening bracket, so a file shows
            // as "[1:10:a@x 2:30:c@x]".
            if (text.back() != '[') text += ' ';
            text += std::to_string(segment.number) + ":" + std::to_string(segment.bytes) + ":" +
                    std::string(document.MessageId(segment));
        }
        text += "] repeated " + std::to_string(file.repeatedSegments) + " dropped " +
                std::to_string(file.droppedSegments) + " missing " +
                std::to_string(file.missingSegments);
    }
    return text;
}

TEST(NzbReader, QuirksEachHaveTheirOutcome) {
    struct Case {
        const char* name;
        std::string xml;
        const char* fileName;
        std::string expected;
    };
    const std::string kPlainFile = "poster=\"p@x\" date=\"1700000000\" subject=\"s (1/1)\"";
    // Expected outcomes show that entities are decoded, the meta type is matched without case,
    // unknown attributes and elements are ignored, segments are sorted by number and IDs are
    // trimmed. The group "alt.binaries.test" comes from the File helper.
    const Case cases[] = {
        {"meta, entities, segments out of order",
         Nzb(File("poster=\"Ann &lt;a@x&gt;\" date=\"1700000000\" subject=\"Tom &amp; Jerry "
                  "&quot;tj.bin&quot; (1/2)\" unknown=\"x\"",
                  Segment(2, "500", "b@x") + Segment(1, "700", " a@x ")),
             "<meta type=\"title\">T</meta><meta type=\"Category\">TV &gt; HD</meta>"
             "<meta type=\"password\">p&amp;w</meta><extra>ignored</extra>"),
         "show.nzb",
         "title=T category=TV > HD password=p&w | 'Tom & Jerry \"tj.bin\" (1/2)' by Ann <a@x> at "
         "1700000000 in alt.binaries.test [1:700:a@x 2:500:b@x] repeated 0 dropped 0 missing 0"},
        {"a number listed twice keeps the first",
         Nzb(File(kPlainFile, Segment(1, "10", "first@x") + Segment(1, "20", "second@x") +
                                  Segment(2, "30", "c@x"))),
         "a.nzb",
         "title= category= password= | 's (1/1)' by p@x at 1700000000 in alt.binaries.test "
         "[1:10:first@x 2:30:c@x] repeated 1 dropped 0 missing 0"},
        {"gaps are missing articles",
         Nzb(File(kPlainFile, Segment(1, "10", "a@x") + Segment(4, "10", "d@x"))), "a.nzb",
         "title= category= password= | 's (1/1)' by p@x at 1700000000 in alt.binaries.test "
         "[1:10:a@x 4:10:d@x] repeated 0 dropped 0 missing 2"},
        {"sizes of 0 or over 8 MiB, bad numbers and empty IDs are dropped",
         Nzb(File(kPlainFile, Segment(1, "0", "a@x") + Segment(2, "8388609", "b@x") +
                                  Segment(3, "8388608", "c@x") + Segment(0, "5", "z@x") +
                                  Segment(4, "-1", "d@x") + Segment(5, "5", "  "))),
         "a.nzb",
         "title= category= password= | 's (1/1)' by p@x at 1700000000 in alt.binaries.test "
         "[3:8388608:c@x] repeated 0 dropped 5 missing 2"},
        {"a file without subject, IDs in angle brackets",
         Nzb(File("poster=\"p@x\"", Segment(1, "10", "&lt;a@x&gt;"))), "a.nzb",
         "title= category= password= | '' by p@x at 0 in alt.binaries.test [1:10:a@x] repeated 0 "
         "dropped 0 missing 0"},
        {"the password in the file's name, unless the meta gives one",
         Nzb(File(kPlainFile, Segment(1, "10", "a@x"))), "dir/Show.S01{{se&cret}}.nzb",
         "title= category= password=se&cret | 's (1/1)' by p@x at 1700000000 in "
         "alt.binaries.test [1:10:a@x] repeated 0 dropped 0 missing 0"},
        {"meta password first",
         Nzb(File(kPlainFile, Segment(1, "10", "a@x")), "<meta type=\"password\">m</meta>"),
         "Show{{n}}.nzb",
         "title= category= password=m | 's (1/1)' by p@x at 1700000000 in alt.binaries.test "
         "[1:10:a@x] repeated 0 dropped 0 missing 0"},
        {"a file inside a file ends the outer one",
         Nzb("<file subject=\"outer\"><segments>" + Segment(2, "10", "b@x") +
             Segment(1, "10", "a@x") + File("subject=\"inner\"", Segment(1, "10", "c@x")) +
             Segment(3, "10", "lost@x") + "</segments></file>"),
         "a.nzb",
         "title= category= password= | 'outer' by  at 0 in [1:10:a@x 2:10:b@x] repeated 0 dropped "
         "0 missing 0 | 'inner' by  at 0 in alt.binaries.test [1:10:c@x] repeated 0 dropped 0 "
         "missing 0"},
        {"elements with a prefix are matched without it",
         "<n:nzb xmlns:n=\"http://www.newzbin.com/DTD/2003/nzb\"><n:file subject=\"s\">"
         "<n:groups><n:group>g</n:group></n:groups><n:segments>"
         "<n:segment bytes=\"9\" number=\"1\">a@x</n:segment></n:segments></n:file></n:nzb>",
         "a.nzb",
         "title= category= password= | 's' by  at 0 in g [1:9:a@x] repeated 0 dropped 0 missing "
         "0"},
    };
    // Each case stops at its first failed parse, showing the reader's own error text.
    for (const Case& c : cases) {
        const NzbResult result = ReadNzb(c.xml, c.fileName);
        ASSERT_TRUE(result) << c.name << ": " << result.error().text;
        EXPECT_EQ(Describe(*result), c.expected) << c.name;
    }
}

// Malformed XML gives the file, the line and the reason, and no document.
TEST(NzbReader, MalformedXmlNamesTheFileAndLine) {
    struct Case {
        std::string xml;
        std::string expected;
    };
    const Case cases[] = {
        {Nzb(File("subject=\"s\"", "<segment bytes=\"1\" number=\"1\">a@x</segmnt>")),
         "bad.nzb: line 3: mismatched tag"},
        {"<nzb><file subject=\"a & b\"/></nzb>",
         "bad.nzb: line 1: not well-formed (invalid token)"},
        {"<nzb>", "bad.nzb: line 1: no element found"},
        {"", "bad.nzb: line 1: no element found"},
    };
    for (const Case& c : cases) {
        const NzbResult result = ReadNzb(c.xml, "bad.nzb");
        ASSERT_FALSE(result) << c.xml;
        EXPECT_EQ(result.error().text, c.expected) << c.xml;
    }
}

// Nothing outside the document is read: an entity naming a file is refused or left out.
TEST(NzbReader, ExternalEntitiesAreNeverLoaded) {
    TempDir dir;
    const std::string secret = (dir.path() / "secret").string();
    std::ofstream(secret) << "TOP-SECRET";
    const std::string xml = "<!DOCTYPE nzb [<!ENTITY x SYSTEM \"file://" + secret +
                            "\">]><nzb><file subject=\"s\"><segments><segment bytes=\"1\" "
                            "number=\"1\">a&x;@x</segment></segments></file></nzb>";
    const NzbResult result = ReadNzb(xml, "x.nzb");
    // The entity may be refused, making the parse fail, or it may be parsed without its file;
    // either passes as long as the file's text never appears.
    if (result) {
        EXPECT_EQ(Describe(*result).find("TOP-SECRET"), std::string::npos);
    }
}

TEST(NzbReader, ReadsPlainAndGzipFilesAndSaysWhyOneCannotBeRead) {
    TempDir dir;
    const std::string xml = Nzb(File("subject=\"s\"", Segment(1, "10", "a@x")));
    const std::string plain = (dir.path() / "p.nzb").string();
    std::ofstream(plain) << xml;
    const std::string packed = (dir.path() / "p.nzb.gz").string();
    // The same XML is written gzip-compressed, so both reads must give the same single segment.
    gzFile out = gzopen(packed.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    gzwrite(out, xml.data(), static_cast<unsigned>(xml.size()));
    gzclose(out);

    for (const std::string& path : {plain, packed}) {
        const NzbResult result = ReadNzbFile(path);
        ASSERT_TRUE(result) << path << ": " << result.error().text;
        ASSERT_EQ(result->files.size(), 1u) << path;
        EXPECT_EQ(result->MessageId(result->files[0].segments.at(0)), "a@x") << path;
    }
    const std::string missing = (dir.path() / "none.nzb").string();
    const NzbResult result = ReadNzbFile(missing);
    ASSERT_FALSE(result);
    // The error names the path followed by the system's reason text.
    EXPECT_EQ(result.error().text, missing + ": cannot be opened: No such file or directory");
}

}  // namespace
}  // namespace gw::test
