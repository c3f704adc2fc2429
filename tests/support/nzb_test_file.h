// NZB documents for the tests of the front ends: files of equal segments under made-up
// Message-IDs, which the queue reads and no server holds, and one document that is not XML.
#pragma once

#include <string>
#include <vector>

namespace gw::test {

// One <file> per entry of `segmentsPerFile`, with that many segments of `segmentBytes` each;
// `tag` makes its subjects and Message-IDs its own.
inline std::string NzbDocument(const std::string& tag, const std::vector<int>& segmentsPerFile,
                               int segmentBytes = 100000) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n";
    for (size_t file = 0; file < segmentsPerFile.size(); ++file) {
        const std::string name = tag + "-" + std::to_string(file) + ".bin";
        xml += "<file poster=\"p@example.invalid\" date=\"1700000000\" subject=\"" + name + " (1/" +
               std::to_string(segmentsPerFile[file]) +
               ")\">\n<groups><group>alt.binaries.test</group></groups>\n<segments>\n";
        for (int segment = 1; segment <= segmentsPerFile[file]; ++segment) {
            xml += "<segment bytes=\"" + std::to_string(segmentBytes) + "\" number=\"" +
                   std::to_string(segment) + "\">" + name + "." + std::to_string(segment) +
                   "@example.invalid</segment>\n";
        }
        xml += "</segments>\n</file>\n";
    }
    return xml + "</nzb>\n";
}

// The reader refuses it at line 4: "mismatched tag".
inline constexpr char kMalformedNzb[] =
    "<?xml version=\"1.0\"?>\n<nzb>\n<file subject=\"s\">\n</nzb>\n";

}  // namespace gw::test
