#include "tools/newsserver/spool_reader.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "tools/newsserver/spool_layout.h"

namespace gw::testnews {
namespace {

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool IsContinuation(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

}  // namespace

std::optional<std::string> SpoolArticle::Header(const std::string& name) const {
    for (size_t i = 0; i < header_lines.size(); ++i) {
        const std::string& line = header_lines[i];
        size_t colon = line.find(':');
        if (colon == std::string::npos || !EqualsIgnoringCase(line.substr(0, colon), name))
            continue;
        std::string value = line.substr(colon + 1);
        while (i + 1 < header_lines.size() && IsContinuation(header_lines[i + 1]))
            value += header_lines[++i];
        size_t start = value.find_first_not_of(" \t");
        return start == std::string::npos ? std::string() : value.substr(start);
    }
    return std::nullopt;
}

std::filesystem::path SpoolReader::GroupDir(const std::string& name) const {
    return root_ / name;
}

std::vector<uint64_t> SpoolReader::ArticleNumbers(const std::string& group) const {
    std::vector<uint64_t> numbers;
    if (!IsPlainGroupName(group)) return numbers;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(GroupDir(group), error)) {
        auto number = ParseArticleNumber(entry.path().filename().string());
        if (number && entry.is_regular_file(error)) numbers.push_back(*number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::optional<GroupInfo> SpoolReader::Group(const std::string& name) const {
    std::error_code error;
    if (!IsPlainGroupName(name) || !std::filesystem::is_directory(GroupDir(name), error)) return {};
    GroupInfo info{name};
    std::vector<uint64_t> numbers = ArticleNumbers(name);
    if (!numbers.empty()) info = {name, numbers.size(), numbers.front(), numbers.back()};
    return info;
}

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
    std::filesystem::path path = GroupDir(group) / std::to_string(number);
    std::error_code error;
    if (!IsPlainGroupName(group) || !std::filesystem::is_regular_file(path, error)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    SpoolArticle article;
    std::vector<std::string>* lines = &article.header_lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() && lines == &article.header_lines) {
            if (part == Part::kHeaders) break;
            lines = &article.body_lines;
            continue;
        }
        lines->push_back(std::move(line));
    }
    return article;
}

}  // namespace gw::testnews
