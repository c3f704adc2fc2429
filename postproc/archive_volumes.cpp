#include "postproc/archive_volumes.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/decimal_text.h"

namespace gw {
namespace {

// How far past the last volume found a later one is looked for, to tell a gap from the end.
constexpr size_t kGapLookahead = 1000;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits that end `text`.
std::string_view TrailingDigits(std::string_view text) {
    size_t start = text.size();
    while (start > 0 && IsDigit(text[start - 1])) --start;
    return text.substr(start);
}

std::string Padded(uint64_t number, size_t width) {
    std::string digits = std::to_string(number);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

// Names the volumes of one archive: volume k is prefix + (start + k) + suffix, the number at
// least `width` digits long; with `letterBase`, the number is written as a letter counted from
// it and two digits ("r00" ... "r99", "s00"), as old RAR volumes are.
struct VolumeNaming {
    std::string first;
    std::string prefix;
    std::string suffix;
    uint64_t start = 0;
    size_t width = 0;
    char letterBase = 0;
    bool firstIsExtra = false;  // "name.rar" or "name.zip" comes before the numbered ones
    bool numbered = false;

    std::optional<std::string> Name(size_t k) const {
        if (firstIsExtra && k == 0) return first;
        if (!numbered) return k == 0 ? std::optional<std::string>(first) : std::nullopt;
        const uint64_t number = start + k - (firstIsExtra ? 1 : 0);
        if (letterBase == 0) return prefix + Padded(number, width) + suffix;
        const uint64_t letter = static_cast<uint64_t>(letterBase) + number / 100;
        if (letter > static_cast<uint64_t>(AsciiUpper(letterBase) == letterBase ? 'Z' : 'z')) {
            return std::nullopt;
        }
        return prefix + static_cast<char>(letter) + Padded(number % 100, 2) + suffix;
    }
};

// The letter for old-style volumes, in the case of the extension's first letter.
char LetterLike(char extensionLetter, char lower) {
    return AsciiUpper(extensionLetter) == extensionLetter ? AsciiUpper(lower) : lower;
}

VolumeNaming NamingOf(const std::string& first) {
    VolumeNaming naming;
    naming.first = first;
    const std::string upper = UpperCased(first);
    const size_t dot = first.rfind('.');
    if (dot == std::string::npos) return naming;
    const std::string stem = first.substr(0, dot);
    const std::string_view extension = std::string_view(upper).substr(dot + 1);
    const std::string_view stemDigits = TrailingDigits(std::string_view(upper).substr(0, dot));
    if (extension == "RAR" && UpperCased(stem).ends_with(".PART" + std::string(stemDigits)) &&
        !stemDigits.empty()) {
        naming.numbered = true;
        naming.prefix = stem.substr(0, stem.size() - stemDigits.size());
        naming.suffix = first.substr(dot);
        naming.start = LeadingDigits(stemDigits, UINT32_MAX);
        naming.width = stemDigits.size();
    } else if (extension == "RAR" || extension == "ZIP") {
        naming.numbered = true;
        naming.firstIsExtra = true;
        naming.prefix = stem + ".";
        naming.letterBase = LetterLike(first[dot + 1], extension == "RAR" ? 'r' : 'z');
        naming.start = extension == "RAR" ? 0 : 1;
    } else if (extension.size() == 3 && extension[0] == 'R' && IsDigit(extension[1]) &&
               IsDigit(extension[2])) {
        naming.numbered = true;
        naming.prefix = stem + ".";
        naming.letterBase = first[dot + 1];
        naming.start = LeadingDigits(extension.substr(1), 99);
    } else if (extension.size() >= 3 && TrailingDigits(extension).size() == extension.size()) {
        naming.numbered = true;
        naming.prefix = stem + ".";
        naming.start = LeadingDigits(extension, UINT32_MAX);
        naming.width = extension.size();
    }
    return naming;
}

// The names in the directory, by their upper-cased form.
std::map<std::string, std::string> NamesIn(const std::string& directory) {
    std::map<std::string, std::string> names;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = file.path().filename().string();
        names.emplace(UpperCased(name), name);
    }
    return names;
}

}  // namespace

ArchiveVolumes FindArchiveVolumes(const std::string& directory, const std::string& first) {
    const VolumeNaming naming = NamingOf(first);
    const std::map<std::string, std::string> present = NamesIn(directory);
    ArchiveVolumes volumes;
    volumes.numbered = naming.numbered;
    size_t k = 0;
    for (;; ++k) {
        const std::optional<std::string> name = naming.Name(k);
        const auto found = name ? present.find(UpperCased(*name)) : present.end();
        if (found == present.end()) break;
        volumes.names.push_back(found->second);
    }
    for (size_t later = k + 1; later <= k + kGapLookahead; ++later) {
        const std::optional<std::string> name = naming.Name(later);
        if (!name) break;
        if (present.contains(UpperCased(*name))) {
            volumes.missing = *naming.Name(k);
            break;
        }
    }
    return volumes;
}

}  // namespace gw
