/*
 * Spool stores each article as a numbered file under root/group. AddArticle checks the group name,
 * asks NextNumber, which rescans the directory on each call, writes the text from ArticleText to a
 * temporary file and renames it into place. first_numbers_ only matters while a group holds no
 * numbered file.
 */
#include "tools/postenc/spool.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "tools/newsserver/spool_layout.h"

namespace gw::postenc {
namespace {

constexpr uint64_t kDefaultFirstNumber = 1;

std::string ArticleText(const Headers& headers, const std::string& body) {
    std::string text;
    for (const Header& header : headers) text += header.name + ": " + header.value + "\n";
    text += "\n";
    text += body;
    // A body without a final LF gets one; an empty body leaves just the headers and the blank
    // line.
    if (!body.empty() && body.back() != '\n') text += "\n";
    return text;
}

}  // namespace

Spool::Spool(std::filesystem::path root) : root_(std::move(root)) {}

void Spool::SetFirstNumber(const std::string& group, uint64_t first) {
    first_numbers_[group] = first;
}

uint64_t Spool::NextNumber(const std::string& group) const {
    uint64_t highest = 0;
    std::error_code error;
    // The error_code form makes a missing group directory yield no entries rather than throw.
    for (const auto& entry : std::filesystem::directory_iterator(root_ / group, error)) {
        auto number = gw::testnews::ParseArticleNumber(entry.path().filename().string());
        // Names that ParseArticleNumber rejects are skipped.
        if (number) highest = std::max(highest, *number);
    }
    // Files 1, 2 and 7 give 8; once any numbered file exists, SetFirstNumber has no effect on the
    // group.
    if (highest > 0) return highest + 1;
    auto first = first_numbers_.find(group);
    return first == first_numbers_.end() ? kDefaultFirstNumber : first->second;
}

uint64_t Spool::AddArticle(const std::string& group, const Headers& headers,
                           const std::string& body) {
    if (!gw::testnews::IsPlainGroupName(group))
        throw std::runtime_error("bad group name: " + group);
    std::filesystem::path dir = root_ / group;
    std::filesystem::create_directories(dir);
    uint64_t number = NextNumber(group);
    std::filesystem::path final_path = dir / std::to_string(number);
    std::filesystem::path temp_path = dir / (".tmp-" + std::to_string(number));
    {
        std::ofstream out(temp_path, std::ios::binary | std::ios::trunc);
        std::string text = ArticleText(headers, body);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + temp_path.string());
    }
    // The stream was closed and checked in the scope above, so the rename moves a complete file.
    std::filesystem::rename(temp_path, final_path);
    return number;
}

}  // namespace gw::postenc
