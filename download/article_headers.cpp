/*
 * Reads an article one line at a time, headers first and then body, until an attachment starts: a
 * uuencode "begin " line, a yEnc "=ybegin" or a base64 line. TakeLine counts lines, stops at the
 * article's end dot, unstuffs dots, cuts the CR and hands a lowercased, length-bounded copy to
 * HeaderLine or BodyLine. A short raw line moves the parser into the body, and the spam limit is
 * checked at that point. Filename, name, begin and =ybegin values set name_, which Found cleans,
 * and From, Subject and Lines fill the log line that LogLine returns.
 */
#include "download/article_headers.h"

#include <algorithm>
#include <cstring>

#include "decode/decoders.h"
#include "decode/yenc.h"
#include "download/attachment_name.h"
#include "engine/engine_failure.h"
#include "platform/decimal_text.h"

namespace gw {
namespace {

constexpr std::string_view kNewsgroups = "newsgroups:";
constexpr std::string_view kFrom = "from:";
constexpr std::string_view kSubject = "subject:";
constexpr std::string_view kLines = "lines:";
constexpr std::string_view kBoundary = "boundary";
constexpr std::string_view kFileName = "filename";
constexpr std::string_view kTypeName = "name";
constexpr std::string_view kBegin = "begin ";

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiLetterOrDigit(char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c);
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The text from `start` up to the first of `stops`, at most `limit` characters.
std::string TakeUntil(std::string_view text, size_t start, const char* stops, size_t limit) {
    std::string_view rest = text.substr(start);
    rest = rest.substr(0, std::min(rest.find_first_of(stops), limit));
    return std::string(rest);
}

// A name parameter's value after its "=": from its first letter, up to a comma, quote or
// blank; empty when it has no letter.
std::string ParameterValue(std::string_view copy, size_t equals) {
    const auto start = std::find_if(copy.begin() + equals, copy.end(), IsAsciiLetter);
    if (start == copy.end()) return {};
    return TakeUntil(copy, start - copy.begin(), ",\" \r\n", kMaxNameLength);
}

}  // namespace

ArticleHeaderParser::ArticleHeaderParser(std::string_view group, uint32_t parts,
                                         std::string boundary, int spamLimit)
    : parts_(parts), spam_limit_(spamLimit), boundary_(std::move(boundary)) {
    // The log line starts with the group; each From, Subject and Lines value is then appended in
    // the order met, each followed by a comma.
    log_line_.assign(group);
    log_line_ += ',';
}

ArticleHeaderParser::Step ArticleHeaderParser::TakeLine(char* line, bool continuation) {
    // Every line counts, continuations included; the line whose number reaches kMaxHeaderLines is
    // refused, so at most kMaxHeaderLines - 1 lines are read.
    if (++line_number_ >= kMaxHeaderLines) {
        abandon_reason_ = TextOf(EngineText::kNoFileInFirstLines);
        return Step::kAbandon;
    }
    if (continuation) return Step::kContinue;
    // A "." not followed by a second "." ends the article, a lone "." included; a doubled dot is
    // unstuffed by skipping the first. The CR is cut in the caller's buffer itself.
    if (line[0] == '.' && line[1] != '.') return Step::kArticleEnded;
    char* raw = line[0] == '.' ? line + 1 : line;
    if (char* cr = std::strchr(raw, '\r')) *cr = '\0';

    // Only the first kHeaderCopyLength characters are lowercased and matched; the raw line keeps
    // its full length.
    char copy[kHeaderCopyLength + 1];
    size_t length = 0;
    for (; length < kHeaderCopyLength && raw[length] != '\0'; ++length) {
        copy[length] = LowerAscii(raw[length]);
    }
    copy[length] = '\0';
    const std::string_view copy_view(copy, length);
    return in_body_ ? BodyLine(raw, copy_view) : HeaderLine(raw, copy_view);
}

ArticleHeaderParser::Step ArticleHeaderParser::HeaderLine(const char* raw, std::string_view copy) {
    if (copy.starts_with(kNewsgroups)) {
        comma_count_ = static_cast<int>(std::count(copy.begin(), copy.end(), ','));
    } else if (copy.starts_with(kFrom)) {
        // From skips the blank after its colon; Subject and Lines do not, so their log fields keep
        // a leading blank.
        AppendLogField(copy, kFrom.size() + 1);
    } else if (copy.starts_with(kSubject)) {
        AppendLogField(copy, kSubject.size());
    } else if (copy.starts_with(kLines)) {
        AppendLogField(copy, kLines.size());
        // Starting from 0, "lines: 3000" in a post of 4 parts makes the estimate 12000.
        size_estimate_ += WrappingDecimal32(copy.substr(kLines.size()));
        size_estimate_ *= parts_;
    } else {
        if (copy.find(kBoundary) != std::string_view::npos) TakeBoundary(copy);
        NoteHeaderFileName(copy);
        TakeTypeName(copy);
    }

    // Any raw line no longer than kHeaderEndMaxLength, the blank line among them, ends the
    // headers. Only then is the group count checked: with a limit of 3, "a,b,c,d" has 3 commas, so
    // 4 groups, and is abandoned. A limit of 0 or below checks nothing.
    if (std::strlen(raw) > kHeaderEndMaxLength) return Step::kContinue;
    in_body_ = true;
    if (spam_limit_ > 0 && comma_count_ + 1 > spam_limit_) {
        abandon_reason_ =
            "Spam Limit: " + std::to_string(spam_limit_) + " Groups Exceeded for Post";
        return Step::kAbandon;
    }
    return Step::kContinue;
}

ArticleHeaderParser::Step ArticleHeaderParser::BodyLine(char* raw, std::string_view copy) {
    if (copy.starts_with(kBegin)) {
        char name[kBeginNameBufferSize];
        if (ParseBeginLine(copy.data(), name) >= 0) {
            name_ = name;
            return Found(Step::kUuencode);
        }
        // A line starting "begin " that does not parse clears any name taken so far.
        name_.clear();
        return Step::kContinue;
    }
    if (TakeYencBegin(raw, copy)) return Found(Step::kYenc);
    if (IsBase64Line(raw) >= kBase64StartMinLength) {
        // This first data line is kept in lookahead_ with CRLF appended, as the =ybegin line is.
        lookahead_ = raw;
        lookahead_ += "\r\n";
        return Found(Step::kBase64);
    }
    TakeFileName(copy);
    TakeTypeName(copy);
    return Step::kContinue;
}

// "=ybegin": its name (from the copy, so in lower case like every other name) and the line
// itself, which the decoder needs for the file size and part.
bool ArticleHeaderParser::TakeYencBegin(const char* raw, std::string_view copy) {
    // The parsed name views the local copy in TakeLine, so it is copied into name_ here; it is cut
    // by both kHeaderCopyLength and kMaxNameLength.
    const std::optional<YencHeader> header = ParseYencHeader(copy);
    if (!header || header->keyword != YencKeyword::kBegin) return false;
    name_.assign(header->name.substr(0, kMaxNameLength));
    lookahead_ = raw;
    lookahead_ += "\r\n";
    return true;
}

// boundary="<value>": the value from its first letter or digit; an unquoted value is not taken.
void ArticleHeaderParser::TakeBoundary(std::string_view copy) {
    const size_t equals = copy.find('=', copy.find(kBoundary));
    if (equals == std::string_view::npos) return;
    const size_t quote = copy.find('"', equals);
    if (quote == std::string_view::npos) return;
    // Example: boundary="=_abc123" skips "=_" to the first letter or digit and takes "abc123",
    // stopping at the closing quote.
    const auto start = std::find_if(copy.begin() + quote + 1, copy.end(), IsAsciiLetterOrDigit);
    if (start == copy.end()) return;
    boundary_ = TakeUntil(copy, start - copy.begin(), ",\"\r\n", kMaxBoundaryLength);
}

// filename=<value>, anywhere in the line.
void ArticleHeaderParser::TakeFileName(std::string_view copy) {
    // Only the first "filename" in the line is looked at, and ParameterValue drops whatever comes
    // before the value's first letter.
    const size_t key = copy.find(kFileName);
    if (key == std::string_view::npos) return;
    const size_t equals = copy.find('=', key);
    if (equals == std::string_view::npos) return;
    std::string value = ParameterValue(copy, equals);
    if (value.empty()) return;
    name_ = std::move(value);
    named_by_filename_ = true;
}

// A filename parameter among header lines names nothing, and keeps a name parameter from
// naming the file as well.
void ArticleHeaderParser::NoteHeaderFileName(std::string_view copy) {
    if (copy.find(kFileName) == std::string_view::npos) return;
    named_by_filename_ = true;
    name_.clear();
}

// A Content-Type's name=<value>, which names the file only while no filename parameter has:
// a parameter after ";", or at the start of a folded line.
void ArticleHeaderParser::TakeTypeName(std::string_view copy) {
    if (named_by_filename_) return;
    for (size_t key = copy.find(kTypeName); key != std::string_view::npos;
         key = copy.find(kTypeName, key + 1)) {
        const size_t before =
            key == 0 ? std::string_view::npos : copy.find_last_not_of(" \t", key - 1);
        // "filename=" never counts here, as the character before its "name" is "e", not ";".
        // Example: "content-type: image/jpeg; name="a.jpg"" gives "a.jpg". At a line's start,
        // "name" counts only on a folded line, which begins with a blank.
        const bool parameter = before == std::string_view::npos ? key > 0 && IsBlank(copy.front())
                                                                : copy[before] == ';';
        const size_t equals = copy.find_first_not_of(" \t", key + kTypeName.size());
        if (!parameter || equals == std::string_view::npos || copy[equals] != '=') continue;
        std::string value = ParameterValue(copy, equals);
        if (!value.empty()) name_ = std::move(value);
        // The first occurrence that is a parameter ends the search, even when its value is empty
        // and name_ stays as it was.
        return;
    }
}

void ArticleHeaderParser::AppendLogField(std::string_view copy, size_t offset) {
    // The offset is clamped, so a copy shorter than it adds an empty field.
    log_line_ += copy.substr(std::min(offset, copy.size()));
    log_line_ += ',';
}

ArticleHeaderParser::Step ArticleHeaderParser::Found(Step kind) {
    name_ = UsableFileName(name_);
    return kind;
}

std::string ArticleHeaderParser::LogLine(bool attachmentFound) const {
    // Control characters are stripped from the log text and name; the newline is added afterwards,
    // so it survives.
    return WithoutControlCharacters(log_line_ +
                                    (attachmentFound ? name_ : std::string("No File "))) +
           "\n";
}

}  // namespace gw
