// Reading an article's header block and the start of its body, one line at a time, to find
// where its attachment begins (a uuencode begin line, a yEnc "=ybegin" line or the first long
// base64 line), what the
// attachment is called, the MIME boundary, the size estimate and the header-log line.
//
// The parser does no I/O: the caller reads each line and hands it over; one parser serves one
// header block on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gw {

// A header block is given up at this line number when no attachment has started.
inline constexpr int kMaxHeaderLines = 200;
// Characters of a line that are matched (lower-cased) against header names and parameters.
inline constexpr size_t kHeaderCopyLength = 255;
inline constexpr size_t kMaxNameLength = 127;
inline constexpr size_t kMaxBoundaryLength = 127;
// A raw line of at most this many characters ends the header block.
inline constexpr size_t kHeaderEndMaxLength = 5;
// A base64 line at least this long starts the attachment's data.
inline constexpr int kBase64StartMinLength = 50;

class ArticleHeaderParser {
  public:
    enum class Step {
        kContinue,      // give the next line
        kArticleEnded,  // the end line came before any attachment
        kAbandon,       // too many lines, or the spam limit; see abandon_reason()
        kUuencode,      // a begin line: the data follows it
        kBase64,        // a data line, to be decoded first: see lookahead()
        kYenc,          // a "=ybegin" line, which the decoder reads first: see lookahead()
    };

    // `parts`: the post's number of parts, multiplying the size estimate. `boundary`: the
    // article's boundary when this block is a further attachment of it, else empty.
    // `spamLimit`: most groups an article may be posted to; 0 or less for no limit.
    ArticleHeaderParser(std::string_view group, uint32_t parts, std::string boundary,
                        int spamLimit);

    // Takes one line as read from the server (dot-stuffed, with its line end). The line may be
    // modified. A piece that continues a longer line counts towards the line limit but is not
    // read as a line of its own.
    Step TakeLine(char* line, bool continuation = false);

    // Once an attachment has started: its file name, reduced to a plain name.
    const std::string& name() const { return name_; }
    const std::string& boundary() const { return boundary_; }
    uint32_t size_estimate() const { return size_estimate_; }
    // After kBase64 or kYenc: the line with CR LF, which the decoder has to read first.
    const std::string& lookahead() const { return lookahead_; }
    // After kAbandon: the text to report, or empty when nothing is reported.
    const std::string& abandon_reason() const { return abandon_reason_; }

    // The header-log line, ending in the attachment's name, or in "No File " when none started.
    // Control characters from the article are shown as "_".
    std::string LogLine(bool attachmentFound) const;

  private:
    Step HeaderLine(const char* raw, std::string_view copy);
    Step BodyLine(char* raw, std::string_view copy);
    void TakeBoundary(std::string_view copy);
    bool TakeYencBegin(const char* raw, std::string_view copy);
    void TakeFileName(std::string_view copy);
    void NoteHeaderFileName(std::string_view copy);
    void TakeTypeName(std::string_view copy);
    void AppendLogField(std::string_view copy, size_t offset);
    Step Found(Step kind);

    const uint32_t parts_;
    const int spam_limit_;
    std::string boundary_;
    std::string name_;
    std::string log_line_;
    std::string lookahead_;
    std::string abandon_reason_;
    uint32_t size_estimate_ = 0;
    int line_number_ = 0;
    int comma_count_ = 0;
    bool in_body_ = false;
    bool named_by_filename_ = false;  // a "name" parameter then no longer names the file
};

}  // namespace gw
