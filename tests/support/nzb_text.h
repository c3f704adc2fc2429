// NZB documents for tests, written out as text: the whole document, a file element, a segment.
#pragma once

#include <string>

namespace gw::test {

inline std::string Nzb(const std::string& files, const std::string& head = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n" +
           (head.empty() ? "" : "<head>" + head + "</head>\n") + files + "</nzb>\n";
}

inline std::string File(const std::string& attributes, const std::string& segments) {
    return "<file " + attributes + "><groups><group>alt.binaries.test</group></groups><segments>" +
           segments + "</segments></file>\n";
}

inline std::string Segment(int number, const std::string& bytes, const std::string& id) {
    return "<segment bytes=\"" + bytes + "\" number=\"" + std::to_string(number) + "\">" + id +
           "</segment>";
}

}  // namespace gw::test
