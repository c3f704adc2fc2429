#include "tools/postenc/posts.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "tools/postenc/base64_encoder.h"
#include "tools/postenc/uu_encoder.h"
#include "tools/postenc/yenc_encoder.h"

namespace gw::postenc {
namespace {

constexpr const char* kUuMode = "644";
constexpr const char* kMimePreamble = "This is a multi-part message in MIME format.";

// The name goes into the uuencode begin line, the =ybegin line and quoted MIME parameters, so a
// line break or a double quote would break those lines.
void CheckName(const std::string& name) {
    if (name.empty() || name.find_first_of("\r\n\"") != std::string::npos)
        throw std::invalid_argument("unusable attachment name: " + name);
}

// FNV-1a: a stable fingerprint, so the same input always gives the same Message-ID.
uint64_t Fingerprint(const std::string& text, uint64_t hash = 14695981039346656037ull) {
    // Passing a previous hash as the seed continues the same stream, so Fingerprint(bytes,
    // Fingerprint(name)) hashes the name followed by the bytes.
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

std::string Hex(uint64_t value) {
    // Room for 16 zero-padded lowercase hex digits plus the terminating NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string NewsgroupsLine(const PostOptions& options) {
    std::string line = options.group;
    // groups_count 3 with group "alt.x" gives "alt.x,misc.test.cross2,misc.test.cross3"; a count
    // of 1 or less gives the group alone.
    for (int i = 2; i <= options.groups_count; ++i) line += ",misc.test.cross" + std::to_string(i);
    return line;
}

size_t LineCount(const std::string& body) {
    size_t count = 0;
    // Counts LF characters; every body built here ends each line with LF, so this equals its line
    // count.
    for (char c : body) count += c == '\n';
    return count;
}

std::string JoinLines(const std::vector<std::string>& lines, size_t from, size_t to) {
    std::string text;
    // Takes lines [from, to), each followed by LF.
    for (size_t i = from; i < to; ++i) text += lines[i] + "\n";
    return text;
}

Article MakeArticle(const PostOptions& options, const std::string& subject, uint64_t fingerprint,
                    const std::string& id_suffix, std::string body, Headers extra = {}) {
    Article article;
    article.headers = {
        {"From", options.from},
        {"Newsgroups", NewsgroupsLine(options)},
        {"Subject", subject},
        {"Message-ID", "<" + Hex(fingerprint) + "." + id_suffix + "@postenc.invalid>"},
        {"Lines", std::to_string(LineCount(body))}};
    // Extra headers, such as the MIME ones, come after Lines.
    article.headers.insert(article.headers.end(), extra.begin(), extra.end());
    article.body = std::move(body);
    return article;
}

std::string CrcText(uint32_t crc) {
    char text[9];
    // Room for 8 hex digits and the NUL.
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

// The "=ybegin" (and "=ypart") lines, the data and the "=yend" line of one part: bytes
// [from, to) of the file, counted from 0.
std::string YencPart(const Attachment& file, int part, int parts, size_t from, size_t to) {
    const std::string_view bytes = std::string_view(file.bytes).substr(from, to - from);
    // The size in =ybegin is the whole file's, while the size in =yend below is the part's own.
    const std::string size = std::to_string(file.bytes.size());
    const std::string line_length = std::to_string(kYencLineLength);
    std::string body;
    if (parts == 1) {
        // A single part gets neither part fields nor a =ypart line.
        body = "=ybegin line=" + line_length + " size=" + size + " name=" + file.name + "\n";
    } else {
        body = "=ybegin part=" + std::to_string(part) + " total=" + std::to_string(parts) +
               " line=" + line_length + " size=" + size + " name=" + file.name + "\n";
        // =ypart is 1-based and inclusive: bytes [0, 100) give begin=1 end=100.
        body += "=ypart begin=" + std::to_string(from + 1) + " end=" + std::to_string(to) + "\n";
    }
    std::vector<std::string> lines = YencLines(bytes);
    body += JoinLines(lines, 0, lines.size());
    body += "=yend size=" + std::to_string(bytes.size());
    if (parts > 1) body += " part=" + std::to_string(part) + " pcrc32=" + CrcText(YencCrc32(bytes));
    // Every part carries the CRC-32 of the whole file; pcrc32 covers only the part's own bytes.
    return body + " crc32=" + CrcText(YencCrc32(file.bytes)) + "\n";
}

std::string MimePart(const Attachment& file, const std::string& boundary) {
    std::string part = "--" + boundary + "\n";
    part += "Content-Type: application/octet-stream; name=\"" + file.name + "\"\n";
    part += "Content-Transfer-Encoding: base64\n";
    // The blank line ends the part headers; the LF after the data separates the part from the next
    // boundary.
    part += "Content-Disposition: attachment; filename=\"" + file.name + "\"\n\n";
    std::vector<std::string> lines = Base64Lines(file.bytes);
    part += JoinLines(lines, 0, lines.size());
    return part + "\n";
}

}  // namespace

std::string PartSubject(SubjectStyle style, const std::string& title, int part, int total) {
    std::string i = std::to_string(part), n = std::to_string(total);
    switch (style) {
        case SubjectStyle::kBracket:
            return "[" + i + "/" + n + "] " + title;
        case SubjectStyle::kOf:
            return title + " [" + i + " of " + n + "]";
        case SubjectStyle::kParen:
            // kParen falls through to the return after the switch, which also covers any value
            // outside the three.
            break;
    }
    return title + " (" + i + "/" + n + ")";
}

std::vector<Article> UuencodedPost(const Attachment& file, int parts, const PostOptions& options) {
    CheckName(file.name);
    std::vector<std::string> lines = UuencodeLines(file.bytes);
    // lines includes the closing "`" line, so an empty file yields one line and allows only 1
    // part.
    if (parts < 1 || static_cast<size_t>(parts) > lines.size())
        throw std::invalid_argument("cannot split " + std::to_string(lines.size()) +
                                    " lines into " + std::to_string(parts) + " parts");
    const std::string& title = options.title.empty() ? file.name : options.title;
    // Seeding with the name gives two files with equal bytes but different names different ids.
    uint64_t fingerprint = Fingerprint(file.bytes, Fingerprint(file.name));
    std::vector<Article> articles;
    for (int part = 1; part <= parts; ++part) {
        // Integer division spreads the lines: 5 lines in 2 parts give [0, 2) and [2, 5), so later
        // parts take the remainder.
        size_t from = lines.size() * (part - 1) / parts, to = lines.size() * part / parts;
        std::string body;
        // The begin line goes only into part 1 and the end line only into the last; with one part
        // both share one body.
        if (part == 1) body += "begin " + std::string(kUuMode) + " " + file.name + "\n";
        body += JoinLines(lines, from, to);
        if (part == parts) body += "end\n";
        std::string id_suffix = std::to_string(part) + "of" + std::to_string(parts);
        articles.push_back(MakeArticle(options, PartSubject(options.style, title, part, parts),
                                       fingerprint, id_suffix, std::move(body)));
    }
    return articles;
}

std::vector<Article> YencPost(const Attachment& file, int parts, const PostOptions& options) {
    CheckName(file.name);
    const size_t size = file.bytes.size();
    // An empty file allows exactly one part, which carries no data lines.
    if (parts < 1 || static_cast<size_t>(parts) > std::max<size_t>(size, 1))
        throw std::invalid_argument("cannot split " + std::to_string(size) + " bytes into " +
                                    std::to_string(parts) + " parts");
    const std::string& title = options.title.empty() ? file.name : options.title;
    // The "yenc:" seed keeps these ids apart from those of a uuencoded post of the same file.
    const uint64_t fingerprint = Fingerprint(file.bytes, Fingerprint("yenc:" + file.name));
    std::vector<Article> articles;
    for (int part = 1; part <= parts; ++part) {
        // 10 bytes in 3 parts give [0, 3), [3, 6) and [6, 10).
        const size_t from = size * (part - 1) / parts, to = size * part / parts;
        std::string id_suffix = std::to_string(part) + "of" + std::to_string(parts);
        articles.push_back(MakeArticle(options, PartSubject(options.style, title, part, parts),
                                       fingerprint, id_suffix,
                                       YencPart(file, part, parts, from, to)));
    }
    return articles;
}

Article MimePost(const std::vector<Attachment>& files, const PostOptions& options) {
    if (files.empty()) throw std::invalid_argument("a MIME post needs an attachment");
    // The fingerprint starts from the title and chains each name and its bytes in turn, so the
    // attachments' order changes both the boundary and the Message-ID.
    uint64_t fingerprint = Fingerprint(options.title);
    std::string names;
    for (const Attachment& file : files) {
        CheckName(file.name);
        fingerprint = Fingerprint(file.bytes, Fingerprint(file.name, fingerprint));
        // Files "a.txt" and "b.bin" give "a.txt + b.bin".
        names += (names.empty() ? "" : " + ") + file.name;
    }
    std::string boundary = "=_gw_" + Hex(fingerprint);
    std::string body = std::string(kMimePreamble) + "\n\n";
    for (const Attachment& file : files) body += MimePart(file, boundary);
    body += "--" + boundary + "--\n";
    Headers mime = {{"MIME-Version", "1.0"},
                    {"Content-Type", "multipart/mixed; boundary=\"" + boundary + "\""}};
    // Every MIME article uses the suffix "mime", so its Message-ID depends only on the
    // fingerprint.
    return MakeArticle(options, options.title.empty() ? names : options.title, fingerprint, "mime",
                       std::move(body), std::move(mime));
}

void ObfuscateSubjects(std::vector<Article>& articles) {
    for (Article& article : articles) {
        std::string id;
        // With several Message-ID headers the last one wins; with none, the hash is of an empty
        // string.
        for (const Header& header : article.headers)
            if (header.name == "Message-ID") id = header.value;
        for (Header& header : article.headers)
            if (header.name == "Subject")
                header.value = Hex(Fingerprint(id)) + Hex(Fingerprint("subject:" + id));
    }
}

std::vector<uint64_t> AddToSpool(Spool& spool, const std::string& group,
                                 const std::vector<Article>& articles) {
    std::vector<uint64_t> numbers;
    // If AddArticle throws, the articles added before it stay in the spool.
    for (const Article& article : articles)
        numbers.push_back(spool.AddArticle(group, article.headers, article.body));
    return numbers;
}

}  // namespace gw::postenc
