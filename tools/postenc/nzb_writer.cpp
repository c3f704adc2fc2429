/*
 * Builds NZB entries from the articles of posts and renders them as NZB XML text. AddPostToSpool
 * stores a post's articles first and only then reads each stored file's size, so the sizes it
 * hands to NzbEntry exist only after the spool write. NzbEntry takes poster, subject and groups
 * from the first article and one segment per article, shaped by the quirks. NzbText wraps the
 * entries of an NzbContents in the head and file elements, and WriteNzbFile writes that text to
 * disk.
 */
#include "tools/postenc/nzb_writer.h"

#include <fstream>
#include <stdexcept>

namespace gw::postenc {
namespace {

constexpr const char* kNzbNamespace = "http://www.newzbin.com/DTD/2003/nzb";
constexpr const char* kDoctype =
    "<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.1//EN\" "
    "\"http://www.newzbin.com/DTD/nzb/nzb-1.1.dtd\">";

// Returns the value of the first header whose name matches exactly, case included, or an empty
// string when the article has none.
std::string HeaderOf(const Article& article, const std::string& name) {
    for (const Header& header : article.headers)
        if (header.name == name) return header.value;
    return "";
}

// Splits on commas and drops empty pieces without trimming blanks: "a,,b" gives {"a", "b"}, and an
// empty text gives no parts.
std::vector<std::string> SplitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= text.size();) {
        // When no comma is left, find returns npos and the min clamps it to the size, so the last
        // piece is taken and the loop ends with at past the end.
        const size_t comma = std::min(text.find(',', at), text.size());
        if (comma > at) parts.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return parts;
}

std::string WithoutAngleBrackets(const std::string& id) {
    // Strips the brackets only when both are there: "<x@y>" gives "x@y", while "<x@y" stays as it
    // is.
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') return id.substr(1, id.size() - 2);
    return id;
}

// Escaped for text and for attributes in double quotes. Tabs and line ends become references,
// as an attribute would otherwise read them as blanks; other control characters cannot appear
// in XML 1.0 at all and become "?".
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                // Bytes from 0x80 up pass unchanged, so UTF-8 text keeps its multibyte sequences.
                out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

std::string MetaLine(const std::string& type, const std::string& value) {
    return "    <meta type=\"" + type + "\">" + Escaped(value) + "</meta>\n";
}

std::string FileText(const NzbFileEntry& file) {
    // The date is written as a plain decimal number. Segments follow in vector order, so a
    // repeated segment appears twice in a row.
    std::string text = "  <file poster=\"" + Escaped(file.poster) + "\" date=\"" +
                       std::to_string(file.date) + "\" subject=\"" + Escaped(file.subject) +
                       "\">\n    <groups>\n";
    for (const std::string& group : file.groups)
        text += "      <group>" + Escaped(group) + "</group>\n";
    text += "    </groups>\n    <segments>\n";
    for (const NzbSegmentEntry& segment : file.segments)
        text += "      <segment bytes=\"" + std::to_string(segment.bytes) + "\" number=\"" +
                std::to_string(segment.number) + "\">" + Escaped(segment.message_id) +
                "</segment>\n";
    return text + "    </segments>\n  </file>\n";
}

}  // namespace

NzbFileEntry AddPostToSpool(Spool& spool, const std::string& group,
                            const std::vector<Article>& articles, uint64_t date,
                            const NzbQuirks& quirks, std::vector<uint64_t>& numbers) {
    // numbers is overwritten, not appended to.
    numbers = AddToSpool(spool, group, articles);
    std::vector<uint64_t> sizes;
    for (const uint64_t number : numbers) {
        // The size is that of the whole stored file, header lines and blank line included, not of
        // the body alone; file_size throws std::filesystem::filesystem_error if the file is
        // missing.
        sizes.push_back(std::filesystem::file_size(spool.root() / group / std::to_string(number)));
    }
    return NzbEntry(articles, sizes, date, quirks);
}

NzbFileEntry NzbEntry(const std::vector<Article>& articles, const std::vector<uint64_t>& bytes,
                      uint64_t date, const NzbQuirks& quirks) {
    NzbFileEntry file;
    // With no articles the entry stays default: empty poster, subject and groups, no segments, and
    // date 0, since the date is not set either.
    if (articles.empty()) return file;
    file.poster = HeaderOf(articles.front(), "From");
    file.subject = HeaderOf(articles.front(), "Subject");
    file.date = date;
    file.groups = SplitAtCommas(HeaderOf(articles.front(), "Newsgroups"));
    for (size_t i = 0; i < articles.size(); ++i) {
        // Quirks name segments by this 1-based position. dropped is checked first, so a number in
        // both sets is left out. Example: three articles with dropped {2} and repeated {3} give
        // segments 1, 3, 3.
        const int number = static_cast<int>(i + 1);
        if (quirks.dropped.count(number) > 0) continue;
        // bytes.at throws std::out_of_range when bytes is shorter than articles.
        const NzbSegmentEntry segment{bytes.at(i), number,
                                      WithoutAngleBrackets(HeaderOf(articles[i], "Message-ID"))};
        file.segments.push_back(segment);
        if (quirks.repeated.count(number) > 0) file.segments.push_back(segment);
    }
    return file;
}

std::string NzbText(const NzbContents& contents) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + std::string(kDoctype) +
                       "\n<nzb xmlns=\"" + kNzbNamespace + "\">\n  <head>\n";
    text += MetaLine("title", contents.title);
    if (!contents.password.empty()) text += MetaLine("password", contents.password);
    text += "  </head>\n";
    // Files appear in the order of contents.files.
    for (const NzbFileEntry& file : contents.files) text += FileText(file);
    return text + "</nzb>\n";
}

void WriteNzbFile(const std::filesystem::path& path, const NzbContents& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string text = NzbText(contents);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // The stream state is checked after close, so a failed open, write or close each ends in this
    // exception.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace gw::postenc
