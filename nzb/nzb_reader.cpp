/*
 * Turns NZB XML into an NzbDocument by feeding it to an expat parser whose callbacks drive
 * NzbBuilder. NzbParse owns the parser, the document and the builder. ReadNzb and ReadNzbFile feed
 * it in pieces of at most kReadChunkBytes and call Take only after the last piece parses, and Take
 * adds a password from the file name when the document named none. The builder tracks the file
 * element being read and the text of the current meta, group or segment, and settles each file's
 * segment list when that file ends.
 */
#include "nzb/nzb_reader.h"

#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/decimal_text.h"

namespace gw {
namespace {

// Between a namespace and the local name in the names expat reports.
constexpr char kNamespaceSeparator = '\x01';
// Longest text kept of one element: far beyond any Message-ID, group name or meta value, so
// only a hostile file reaches it, and its element is then dropped rather than cut.
constexpr size_t kMaxTextBytes = 4096;
// Also keeps each expat call far below the INT_MAX bytes that XML_Parse accepts.
constexpr size_t kReadChunkBytes = 256 * 1024;

enum class Element { kOther, kMeta, kFile, kGroup, kSegment };

// With XML_ParserCreateNS, a namespaced name reaches the handlers as namespace, separator, local
// name; the part after the last separator is kept, and a name without a namespace passes whole.
std::string_view LocalName(const XML_Char* name) {
    std::string_view whole(name);
    const size_t separator = whole.rfind(kNamespaceSeparator);
    return separator == std::string_view::npos ? whole : whole.substr(separator + 1);
}

Element ElementOf(std::string_view local) {
    if (local == "meta") return Element::kMeta;
    if (local == "file") return Element::kFile;
    if (local == "group") return Element::kGroup;
    if (local == "segment") return Element::kSegment;
    return Element::kOther;
}

// expat passes attributes as a null-terminated array of name and value pairs, so the scan steps by
// two; the first match wins.
std::optional<std::string_view> Attribute(const XML_Char** attributes, std::string_view wanted) {
    for (const XML_Char** at = attributes; at[0] != nullptr; at += 2) {
        if (LocalName(at[0]) == wanted) return std::string_view(at[1]);
    }
    return std::nullopt;
}

// Strips XML whitespace at both ends; all-blank text gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Builds the document from expat's events.
class NzbBuilder {
  public:
    explicit NzbBuilder(NzbDocument& document) : document_(document) {}

    // The static callbacks adapt expat's C interface: the user data NzbParse registers is the
    // builder.
    static void XMLCALL Start(void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<NzbBuilder*>(self)->StartElement(ElementOf(LocalName(name)), attributes);
    }
    static void XMLCALL End(void* self, const XML_Char* name) {
        static_cast<NzbBuilder*>(self)->EndElement(ElementOf(LocalName(name)));
    }
    static void XMLCALL Text(void* self, const XML_Char* text, int length) {
        static_cast<NzbBuilder*>(self)->AddText(
            std::string_view(text, static_cast<size_t>(length)));
    }

  private:
    void StartElement(Element element, const XML_Char** attributes) {
        text_.clear();
        textTooLong_ = false;
        // Text is gathered afresh at each element start, and only for the three elements whose
        // content is used.
        collecting_ =
            element == Element::kMeta || element == Element::kGroup || element == Element::kSegment;
        switch (element) {
            case Element::kMeta:
                // Upper-cased so that "Title" and "title" both match the names in TakeMeta.
                metaType_ = UpperCased(Attribute(attributes, "type").value_or(""));
                break;
            case Element::kFile:
                StartFile(attributes);
                break;
            case Element::kSegment:
                StartSegment(attributes);
                break;
            default:
                break;
        }
    }

    void EndElement(Element element) {
        // Overlong text becomes empty, and every use below treats empty text as absent.
        const std::string_view text = textTooLong_ ? std::string_view() : Trimmed(text_);
        collecting_ = false;
        if (element == Element::kMeta) TakeMeta(text);
        if (element == Element::kGroup && file_ != nullptr && !text.empty()) {
            file_->groups.emplace_back(text);
        }
        if (element == Element::kSegment) EndSegment(text);
        if (element == Element::kFile) EndFile();
    }

    void AddText(std::string_view text) {
        if (!collecting_ || textTooLong_) return;
        // Checked before appending, so text_ never grows past kMaxTextBytes and the element is
        // marked instead of cut.
        if (text_.size() + text.size() > kMaxTextBytes) {
            textTooLong_ = true;
            return;
        }
        text_.append(text);
    }

    void TakeMeta(std::string_view text) {
        std::string* field = nullptr;
        if (metaType_ == "TITLE") field = &document_.title;
        if (metaType_ == "CATEGORY") field = &document_.category;
        if (metaType_ == "PASSWORD") field = &document_.password;
        // The first non-empty value of each type is kept; an empty one leaves the field open to a
        // later meta.
        if (field != nullptr && field->empty()) *field = text;
    }

    void StartFile(const XML_Char** attributes) {
        // A file inside a file ends the outer one: every file that is read gets put in order.
        EndFile();
        file_ = &document_.files.emplace_back();
        file_->subject = Attribute(attributes, "subject").value_or("");
        file_->poster = Attribute(attributes, "poster").value_or("");
        // A date that is absent or not exact decimal becomes 0.
        file_->date = ExactDecimal(Attribute(attributes, "date").value_or("")).value_or(0);
    }

    void StartSegment(const XML_Char** attributes) {
        const std::optional<uint64_t> number =
            ExactDecimal(Attribute(attributes, "number").value_or(""));
        const std::optional<uint64_t> bytes =
            ExactDecimal(Attribute(attributes, "bytes").value_or(""));
        // A number of 0 or above UINT32_MAX, or bytes of 0 or above kMaxSegmentBytes, makes the
        // segment unusable; EndSegment then counts it as dropped.
        segmentUsable_ = number && *number >= 1 && *number <= UINT32_MAX && bytes && *bytes >= 1 &&
                         *bytes <= kMaxSegmentBytes;
        segment_ = {};
        if (segmentUsable_) {
            segment_.number = static_cast<uint32_t>(*number);
            segment_.bytes = static_cast<uint32_t>(*bytes);
        }
    }

    void EndSegment(std::string_view id) {
        // A segment outside any file is ignored and not counted.
        if (file_ == nullptr) return;
        // Some writers keep the angle brackets of the header; the ID is what lies between.
        if (id.size() >= 2 && id.front() == '<' && id.back() == '>')
            id = id.substr(1, id.size() - 2);
        if (!segmentUsable_ || id.empty()) {
            ++file_->droppedSegments;
            return;
        }
        // All IDs share one string; a segment records only where its ID starts and how long it is.
        segment_.idOffset = document_.messageIds.size();
        segment_.idLength = static_cast<uint32_t>(id.size());
        document_.messageIds.append(id);
        file_->segments.push_back(segment_);
    }

    // Orders the file's segments, keeps the first of a number listed twice and counts the
    // numbers that no segment has.
    void EndFile() {
        if (file_ == nullptr) return;
        std::vector<NzbSegment>& segments = file_->segments;
        // A stable sort keeps the listed order among equal numbers, so unique then keeps the first
        // listed of each.
        std::stable_sort(
            segments.begin(), segments.end(),
            [](const NzbSegment& a, const NzbSegment& b) { return a.number < b.number; });
        const auto repeated = std::unique(
            segments.begin(), segments.end(),
            [](const NzbSegment& a, const NzbSegment& b) { return a.number == b.number; });
        file_->repeatedSegments += static_cast<uint32_t>(segments.end() - repeated);
        segments.erase(repeated, segments.end());
        segments.shrink_to_fit();
        const uint32_t highest = segments.empty() ? 0 : segments.back().number;
        // After unique, the numbers are distinct and at least 1, so highest is never below the
        // count. For example, 3, 1, 3, 5 sort to 1, 3, 3, 5, one repeat is dropped, and 5 minus 3
        // segments gives 2 missing (2 and 4).
        file_->missingSegments = highest - static_cast<uint32_t>(segments.size());
        file_ = nullptr;
    }

    NzbDocument& document_;
    NzbFile* file_ = nullptr;  // the file element being read
    NzbSegment segment_;
    bool segmentUsable_ = false;
    std::string metaType_;
    std::string text_;
    bool collecting_ = false;
    bool textTooLong_ = false;
};

// Lets unique_ptr free the parser through expat.
struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// Parses one document fed to it in pieces.
class NzbParse {
  public:
    explicit NzbParse(std::string_view name)
        : name_(name),
          parser_(XML_ParserCreateNS(nullptr, kNamespaceSeparator)),
          builder_(document_) {
        XML_SetUserData(parser_.get(), &builder_);
        XML_SetElementHandler(parser_.get(), &NzbBuilder::Start, &NzbBuilder::End);
        XML_SetCharacterDataHandler(parser_.get(), &NzbBuilder::Text);
    }

    // False once the XML is malformed; Error() then says where.
    bool Feed(const char* bytes, size_t count, bool last) {
        // The count fits an int because the callers pass at most kReadChunkBytes.
        return XML_Parse(parser_.get(), bytes, static_cast<int>(count), last ? 1 : 0) ==
               XML_STATUS_OK;
    }

    NzbError Error() const {
        return {std::string(name_) + ": line " +
                std::to_string(XML_GetCurrentLineNumber(parser_.get())) + ": " +
                XML_ErrorString(XML_GetErrorCode(parser_.get()))};
    }

    NzbDocument Take() {
        // A password from the document's meta takes precedence over one in the name.
        if (document_.password.empty()) document_.password = PasswordInName(name_);
        document_.messageIds.shrink_to_fit();
        return std::move(document_);
    }

  private:
    std::string name_;
    NzbDocument document_;
    Parser parser_;
    NzbBuilder builder_;
};

}  // namespace

size_t NzbExtensionLength(std::string_view name) {
    // Both endings are compared upper-cased, and the name must be longer than the ending:
    // "a.Nzb.gz" gives 7, ".nzb" alone gives 0.
    for (std::string_view extension : {".NZB.GZ", ".NZB"}) {
        if (name.size() > extension.size() &&
            UpperCased(name.substr(name.size() - extension.size())) == extension) {
            return extension.size();
        }
    }
    return 0;
}

std::string PasswordInName(std::string_view name) {
    // Without a slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole name is
    // searched; otherwise only the part after the last slash is.
    const std::string_view file = name.substr(name.find_last_of('/') + 1);
    const size_t close = file.rfind("}}");
    if (close == std::string_view::npos) return {};
    // rfind from close finds the nearest "{{" at or before the last "}}": "x{{pw}}.nzb" gives
    // "pw".
    const size_t open = file.rfind("{{", close);
    if (open == std::string_view::npos) return {};
    return std::string(file.substr(open + 2, close - open - 2));
}

NzbResult ReadNzb(std::string_view xml, std::string_view name) {
    NzbParse parse(name);
    // Fed in pieces: expat takes at most INT_MAX bytes at once.
    do {
        const size_t piece = std::min(xml.size(), kReadChunkBytes);
        // A piece is the last when it takes everything that remains.
        if (!parse.Feed(xml.data(), piece, piece == xml.size())) return Failure(parse.Error());
        xml.remove_prefix(piece);
    } while (!xml.empty());
    return parse.Take();
}

NzbResult ReadNzbFile(const std::string& path) {
    // gzread passes a file that is not compressed through as it is.
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        return Failure(NzbError{path + ": cannot be opened: " + std::strerror(errno)});
    }
    // Closes the file on every return below.
    const std::unique_ptr<gzFile_s, int (*)(gzFile)> closer(file, &gzclose);
    NzbParse parse(path);
    std::vector<char> chunk(kReadChunkBytes);
    for (;;) {
        const int read = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (read < 0) {
            int code = 0;
            return Failure(NzbError{path + ": cannot be read: " + gzerror(file, &code)});
        }
        // gzread returns 0 only at the end of input, and that empty final feed tells expat the
        // document is over.
        const bool last = read == 0;
        if (!parse.Feed(chunk.data(), static_cast<size_t>(read), last)) {
            return Failure(parse.Error());
        }
        if (last) return parse.Take();
    }
}

}  // namespace gw
