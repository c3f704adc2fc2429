// The "=ybegin", "=ypart" and "=yend" lines: a keyword, then "key=value" fields split at
// blanks, in any order. "name" is different: its value runs to the end of the line, blanks
// included, since file names hold blanks.
#include <charconv>
#include <cstddef>
#include <cstdint>

#include "decode/yenc.h"

namespace gw {
namespace {

struct KeywordText {
    std::string_view text;
    YencKeyword keyword;
};

constexpr KeywordText kKeywords[] = {
    {"=ybegin", YencKeyword::kBegin},
    {"=ypart", YencKeyword::kPart},
    {"=yend", YencKeyword::kEnd},
};

constexpr std::string_view kNameKey = "name";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view WithoutLineEnd(std::string_view line) {
    const std::size_t end = line.find_first_of("\r\n");
    return end == std::string_view::npos ? line : line.substr(0, end);
}

// The whole text as a number in `base` (leading zeros allowed, no sign), or nothing when it
// holds anything else or does not fit.
template <typename Number>
std::optional<Number> WholeNumber(std::string_view text, int base) {
    Number value{};
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end) return {};
    return value;
}

void SetField(YencHeader& header, std::string_view key, std::string_view value) {
    struct Decimals {
        std::string_view key;
        std::optional<uint64_t> YencHeader::*field;
    };
    static constexpr Decimals kDecimals[] = {
        {"line", &YencHeader::line},   {"size", &YencHeader::size},   {"part", &YencHeader::part},
        {"total", &YencHeader::total}, {"begin", &YencHeader::begin}, {"end", &YencHeader::end},
    };
    for (const Decimals& decimal : kDecimals) {
        if (key == decimal.key) header.*decimal.field = WholeNumber<uint64_t>(value, 10);
    }
    if (key == "pcrc32") header.pcrc32 = WholeNumber<uint32_t>(value, 16);
    if (key == "crc32") header.crc32 = WholeNumber<uint32_t>(value, 16);
}

std::optional<YencKeyword> KeywordOf(std::string_view& line) {
    for (const KeywordText& keyword : kKeywords) {
        if (!line.starts_with(keyword.text)) continue;
        std::string_view rest = line.substr(keyword.text.size());
        if (!rest.empty() && !IsBlank(rest.front())) continue;
        line = rest;
        return keyword.keyword;
    }
    return {};
}

}  // namespace

std::optional<YencHeader> ParseYencHeader(std::string_view line) {
    line = WithoutLineEnd(line);
    const std::optional<YencKeyword> keyword = KeywordOf(line);
    if (!keyword) return {};
    YencHeader header;
    header.keyword = *keyword;
    while (!line.empty()) {
        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
        std::size_t word_end = 0;
        while (word_end < line.size() && !IsBlank(line[word_end])) ++word_end;
        const std::string_view word = line.substr(0, word_end);
        const std::size_t equals = word.find('=');
        if (equals != std::string_view::npos && word.substr(0, equals) == kNameKey) {
            header.name = line.substr(equals + 1);
            break;
        }
        if (equals != std::string_view::npos)
            SetField(header, word.substr(0, equals), word.substr(equals + 1));
        line.remove_prefix(word_end);
    }
    return header;
}

}  // namespace gw
