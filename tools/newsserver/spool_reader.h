// Reads a news spool for the test server: one directory per group under the root, one file per
// article named by its decimal number, holding header lines, an empty line and the body, with
// LF or CR LF line ends. Everything is read from disk at each call, so articles added while the
// server runs are seen at once. Names that are not plain numbers (temporary files) are ignored.
// Stateless apart from the root; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::testnews {

struct GroupInfo {
    std::string name;
    uint64_t count = 0;
    uint64_t first = 0;  // 0 with last 0 for an empty group
    uint64_t last = 0;
};

// One article: its header lines without line ends, and its body as read. Both view `text`, so
// an article can be moved but not copied.
struct SpoolArticle {
    std::unique_ptr<char[]> text;  // the bytes read from the file
    std::vector<std::string_view> header_lines;
    std::string_view body;  // after the empty line, line ends kept; empty for SpoolReader::kHeaders

    // Value of the first header of that name (case-insensitive), folded lines joined.
    std::optional<std::string> Header(const std::string& name) const;
};

// Takes the first line off `text` and returns it without its line end, as std::getline splits
// lines: at LF, one CR before the LF dropped, a last line without LF included.
inline std::string_view NextLine(std::string_view& text) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

class SpoolReader {
  public:
    enum class Part { kHeaders, kWhole };  // kHeaders stops reading at the empty line

    explicit SpoolReader(std::filesystem::path root) : root_(std::move(root)) {}

    std::vector<GroupInfo> Groups() const;  // sorted by name
    std::optional<GroupInfo> Group(const std::string& name) const;
    std::vector<uint64_t> ArticleNumbers(const std::string& group) const;  // ascending
    std::optional<SpoolArticle> Article(const std::string& group, uint64_t number, Part part) const;

  private:
    std::filesystem::path GroupDir(const std::string& name) const;

    std::filesystem::path root_;
};

}  // namespace gw::testnews
