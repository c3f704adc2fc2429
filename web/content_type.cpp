/*
 * Maps a file path to a content type by lower-casing the whole path and returning the type of the
 * first table key found anywhere in it, as a substring rather than an extension, so the table's
 * order decides between overlapping keys.
 */
#include "web/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace gw::web {
namespace {

struct TypeKey {
    std::string_view key;
    const char* type;
};

// Searched in this order; the first key found anywhere in the path wins.
constexpr std::array<TypeKey, 11> kTypes = {{
    {"zip", "application/zip"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"gif", "image/gif"},
    {"avi", "video/avi"},
    {"mpg", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"htm", "text/html"},
    {"txt", "text/html"},
    {"ukn", "image/jpeg"},
    {"html", "text/html"},
}};

constexpr const char* kUnknownType = "applications/binary";

}  // namespace

const char* ContentTypeFor(std::string_view fullPath) {
    std::string lower(fullPath);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Since "html" contains "htm", an .html path already matches the "htm" entry; both give
    // text/html.
    for (const TypeKey& entry : kTypes) {
        if (lower.find(entry.key) != std::string::npos) return entry.type;
    }
    return kUnknownType;
}

}  // namespace gw::web
