/*
 * Splits a request line into method, directory part and name, and strips from the directory part
 * what could climb out of the document root. ParseRequest trims the line end and rejects control
 * characters. It skips a scheme and host when the target does not begin with '/', then cuts the
 * path at its last '/'. CleanPath and RemoveDotDot then edit those strings in place through
 * RemoveAll.
 */
#include "web/request_line.h"

#include <algorithm>
#include <array>

#include "platform/ascii_case.h"

namespace gw::web {
namespace {

// The scheme words of an absolute target, in the order they are looked for.
constexpr std::array<std::string_view, 3> kSchemes = {"HTTP:", "FTP:", "GOPHER:"};
// The scheme words are looked for only among the first 79 characters of the target.
constexpr size_t kSchemeSearchLength = 79;
constexpr size_t kAuthorityMarkLength = 2;  // the "//" before the host

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

bool HasControlCharacter(std::string_view line) {
    return std::any_of(line.begin(), line.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// The absolute form "scheme://host/path...": the rest of the line from the path's '/' on, or
// empty when there is no path.
std::string_view SkipSchemeAndHost(std::string_view target) {
    const std::string upper = UpperCased(target.substr(0, kSchemeSearchLength));
    for (std::string_view scheme : kSchemes) {
        if (upper.find(scheme) != std::string::npos) {
            target.remove_prefix(scheme.size());
            break;
        }
    }
    if (target.size() < kAuthorityMarkLength) return {};
    target.remove_prefix(kAuthorityMarkLength);
    size_t pathStart = target.find('/');
    return pathStart == std::string_view::npos ? std::string_view{} : target.substr(pathStart);
}

void RemoveAll(std::string& text, std::string_view piece) {
    // Each search starts again from the beginning after an erase, so pieces that meet across a
    // removal go too: "...." loses one ".." and the remaining ".." is then removed as well.
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece)) {
        text.erase(at, piece.size());
    }
}

}  // namespace

int ParseRequest(std::string_view line, RequestTarget& out) {
    line = WithoutLineEnd(line);
    if (line.empty() || HasControlCharacter(line)) return -1;
    size_t methodEnd = line.find(' ');
    if (methodEnd == std::string_view::npos) return -1;
    std::string_view target = line.substr(methodEnd + 1);
    // A target without a leading '/' is taken as absolute; one with no path after the host comes
    // back empty and is rejected below.
    if (!target.starts_with('/')) target = SkipSchemeAndHost(target);
    if (target.empty()) return -1;
    size_t pathEnd = target.find(' ');
    if (pathEnd == std::string_view::npos) return -1;
    std::string_view path = target.substr(0, pathEnd);
    // The target begins with '/' on both paths, so lastSlash is never npos; "/a/b.txt" gives
    // directory "/a/" and name "b.txt".
    size_t lastSlash = path.rfind('/');
    out.method = std::string(line.substr(0, methodEnd));
    out.name = std::string(path.substr(lastSlash + 1));
    out.directory = std::string(path.substr(0, lastSlash + 1));
    return 0;
}

void CleanPath(std::string& directory) {
    // ':' goes first: removed afterwards, ".:." would become "..".
    RemoveAll(directory, ":");
    RemoveDotDot(directory);
    // Backslash and '&' count as separators: "\a&b/" becomes "/a/b/".
    std::replace(directory.begin(), directory.end(), '\\', '/');
    std::replace(directory.begin(), directory.end(), '&', '/');
}

void RemoveDotDot(std::string& text) {
    RemoveAll(text, "..");
}

}  // namespace gw::web
