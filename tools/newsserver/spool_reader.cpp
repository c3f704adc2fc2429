/*
 * Reads groups and articles straight from the spool directories at each call, with no cache. Group
 * listings scan a directory, keep entries whose names parse as article numbers and are regular
 * files, and sort them; Group takes its count, first and last from that list. Article builds the
 * path from group and number, reads the file (whole, or for headers only until a chunk holds the
 * empty line), keeps the bytes in the returned SpoolArticle and splits them into header-line and
 * body views into those bytes. Filesystem errors are taken through std::error_code, so a missing
 * root or group gives an empty result.
 */
#include "tools/newsserver/spool_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "tools/newsserver/spool_layout.h"

namespace gw::testnews {
namespace {

// Reads for a header scan stop once a chunk holds the empty line that ends the headers.
constexpr size_t kHeaderReadChunk = 16 * 1024;

// The four-iterator std::equal returns false when the lengths differ; bytes go through unsigned
// char so that tolower never sees a negative value.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// A folded header goes on in lines that start with a blank; Header appends such lines to the value
// before them.
bool IsContinuation(std::string_view line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// A line without its LF; one CR before the LF does not count.
bool IsEmptyLine(std::string_view line) {
    return line.empty() || line == "\r";
}

// True when the complete (LF-terminated) lines of `text` include an empty one.
bool HasEmptyLine(std::string_view text) {
    // Only LF-terminated lines are checked, so a chunk that ends inside a line cannot count as
    // empty: "A: b\n\n" is true, "A: b\n" is false. Each call scans from the start of the text
    // again.
    for (size_t at = 0, lf; (lf = text.find('\n', at)) != std::string_view::npos; at = lf + 1) {
        if (IsEmptyLine(text.substr(at, lf - at))) return true;
    }
    return false;
}

// Owns the bytes read; size counts what was read, which can be less than the buffer.
struct FileText {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
};

// Closes the file however the read ends, a failed allocation included.
struct OpenFile {
    // O_CLOEXEC keeps the descriptor out of programs started by exec; fd stays negative when the
    // open fails, and the caller checks it.
    explicit OpenFile(const std::filesystem::path& path)
        : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
    // Not copyable, so exactly one object closes the descriptor.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    const int fd;
};

// The file's bytes: all of them, or for the headers only enough to hold their empty line.
std::optional<FileText> ReadArticleFile(const std::filesystem::path& path, SpoolReader::Part part) {
    const OpenFile file(path);
    struct stat status {};
    if (file.fd < 0 || fstat(file.fd, &status) != 0) return {};
    const auto file_size = static_cast<size_t>(status.st_size);
    const bool headers_only = part == SpoolReader::Part::kHeaders;
    // A 100 KiB file read for its headers first gets a 16 KiB buffer; only if the empty line is
    // not in it does the buffer grow to 100 KiB.
    size_t capacity = headers_only ? std::min(file_size, kHeaderReadChunk) : file_size;
    FileText text{std::make_unique_for_overwrite<char[]>(capacity)};
    // The size from fstat bounds the read: bytes appended later are not read, and a file that
    // shrank ends the loop when read returns 0.
    while (text.size < file_size) {
        if (text.size == capacity) {  // headers beyond the first chunk: make room for the rest
            auto whole = std::make_unique_for_overwrite<char[]>(file_size);
            std::memcpy(whole.get(), text.bytes.get(), text.size);
            text.bytes = std::move(whole);
            capacity = file_size;
        }
        const ssize_t got = read(file.fd, text.bytes.get() + text.size, capacity - text.size);
        if (got < 0 && errno == EINTR) continue;
        // End of file or an error ends the read with the bytes so far, and they are still
        // returned.
        if (got <= 0) break;
        text.size += static_cast<size_t>(got);
        if (headers_only && HasEmptyLine(std::string_view(text.bytes.get(), text.size))) break;
    }
    return text;
}

// Header lines up to the first empty line; for the whole article the rest is the body.
void SplitArticle(SpoolArticle& article, std::string_view text, SpoolReader::Part part) {
    // NextLine drops LF and a CR before it. With no empty line every line counts as a header and
    // the body stays empty; for kHeaders the bytes after the empty line are ignored.
    while (!text.empty()) {
        const std::string_view line = NextLine(text);
        if (line.empty()) {
            if (part == SpoolReader::Part::kWhole) article.body = text;
            return;
        }
        article.header_lines.push_back(line);
    }
}

}  // namespace

// Lines without a colon are skipped. Continuation lines are appended as they stand, blanks
// included; only the leading blanks of the value are trimmed. "Subject: a" followed by "\t b"
// gives "a\t b", and a value of blanks only gives an empty string, not nullopt.
std::optional<std::string> SpoolArticle::Header(const std::string& name) const {
    for (size_t i = 0; i < header_lines.size(); ++i) {
        const std::string_view line = header_lines[i];
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || !EqualsIgnoringCase(line.substr(0, colon), name))
            continue;
        std::string value(line.substr(colon + 1));
        while (i + 1 < header_lines.size() && IsContinuation(header_lines[i + 1]))
            value += header_lines[++i];
        size_t start = value.find_first_not_of(" \t");
        return start == std::string::npos ? std::string() : value.substr(start);
    }
    return std::nullopt;
}

// Does not check the name; each caller checks IsPlainGroupName first.
std::filesystem::path SpoolReader::GroupDir(const std::string& name) const {
    return root_ / name;
}

std::vector<uint64_t> SpoolReader::ArticleNumbers(const std::string& group) const {
    std::vector<uint64_t> numbers;
    if (!IsPlainGroupName(group)) return numbers;
    std::error_code error;
    // With an error_code a missing directory yields no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(GroupDir(group), error)) {
        auto number = ParseArticleNumber(entry.path().filename().string());
        // The name is parsed before the filesystem is asked, so temporary files are passed over
        // without a stat.
        if (number && entry.is_regular_file(error)) numbers.push_back(*number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Files 3, 7 and 12 give {name, 3, 3, 12}; an empty directory keeps count, first and last at 0.
std::optional<GroupInfo> SpoolReader::Group(const std::string& name) const {
    std::error_code error;
    if (!IsPlainGroupName(name) || !std::filesystem::is_directory(GroupDir(name), error)) return {};
    GroupInfo info{name};
    std::vector<uint64_t> numbers = ArticleNumbers(name);
    if (!numbers.empty()) info = {name, numbers.size(), numbers.front(), numbers.back()};
    return info;
}

// Each subdirectory goes through Group, which refuses names that are not plain; sorting by name
// gives the same order on every call.
std::vector<GroupInfo> SpoolReader::Groups() const {
    std::vector<GroupInfo> groups;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        if (!entry.is_directory(error)) continue;
        if (auto group = Group(entry.path().filename().string())) groups.push_back(*group);
    }
    std::sort(groups.begin(), groups.end(),
              [](const GroupInfo& a, const GroupInfo& b) { return a.name < b.name; });
    return groups;
}

std::optional<SpoolArticle> SpoolReader::Article(const std::string& group, uint64_t number,
                                                 Part part) const {
    // std::to_string writes no leading zeros, matching the names ParseArticleNumber accepts. The
    // path is only built here and used after the name check.
    std::filesystem::path path = GroupDir(group) / std::to_string(number);
    std::error_code error;
    if (!IsPlainGroupName(group) || !std::filesystem::is_regular_file(path, error)) return {};
    std::optional<FileText> text = ReadArticleFile(path, part);
    if (!text) return {};
    SpoolArticle article;
    // The bytes move into the article before splitting, so the views point into its own buffer; a
    // move of the unique_ptr keeps that address, so the views survive a move of the article.
    article.text = std::move(text->bytes);
    SplitArticle(article, std::string_view(article.text.get(), text->size), part);
    return article;
}

}  // namespace gw::testnews
