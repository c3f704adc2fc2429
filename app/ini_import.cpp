// The one-time import of servers from an INI file's [SERVERS] section.
#include <cstring>
#include <fstream>
#include <map>

#include "app/servers.h"

namespace gw {
namespace {

constexpr const char* kSection = "servers";
constexpr const char* kKeyFormat = "server%u";
// Values are trimmed, then cut to this many characters.
constexpr size_t kMaxIniValue = 255;
constexpr const char* kBlanks = " \t\r\n";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// key (lower case) -> value of the section, first occurrence of each key.
std::map<std::string, std::string> ReadSection(const std::string& path, const char* section) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        const std::string trimmed = Trim(line);
        // A header line switches inside on only for a case-insensitive match of the text between
        // '[' and the first ']'. Any other header, or one without ']', ends the section.
        if (trimmed.starts_with('[')) {
            const size_t close = trimmed.find(']');
            inside = close != std::string::npos && Lower(trimmed.substr(1, close - 1)) == section;
            continue;
        }
        const size_t equals = trimmed.find('=');
        if (!inside || equals == std::string::npos) continue;
        // The key is trimmed and lower-cased, so " Server0 = x" is stored under "server0".
        values.emplace(Lower(Trim(trimmed.substr(0, equals))),
                       Trim(trimmed.substr(equals + 1)).substr(0, kMaxIniValue));
    }
    return values;
}

// The next token of `text` from `at`, delimited by any of `delimiters` (leading ones skipped).
std::string NextToken(const std::string& text, size_t& at, const char* delimiters) {
    const size_t start = text.find_first_not_of(delimiters, at);
    if (start == std::string::npos) {
        at = text.size();
        return {};
    }
    size_t end = text.find_first_of(delimiters, start);
    if (end == std::string::npos) end = text.size();
    // at moves past the delimiter that ended the token, so the next call starts after it.
    at = end < text.size() ? end + 1 : end;
    return text.substr(start, end - start);
}

}  // namespace

std::vector<ImportedServer> ReadIniServers(const std::string& iniPath) {
    const std::map<std::string, std::string> section = ReadSection(iniPath, kSection);
    std::vector<ImportedServer> servers;
    // Numbering stops at the first missing or empty key. With server0, server1 and server3
    // present, only the first two are read.
    for (unsigned index = 0;; ++index) {
        char key[32];
        std::snprintf(key, sizeof key, kKeyFormat, index);
        auto found = section.find(key);
        if (found == section.end() || found->second.empty()) break;
        const std::string& value = found->second;
        // A value starting with ';' is skipped without ending the numbering.
        if (value.front() == ';') continue;
        size_t at = 0;
        ImportedServer server;
        server.host = NextToken(value, at, ", \r\n");
        server.user = NextToken(value, at, ", \r\n");
        // Commas do not end the password. For "news.host,user,pa,ss" the result is host
        // "news.host", user "user" and password "pa,ss".
        server.password = NextToken(value, at, " \r\n");
        // Entries with no host are dropped.
        if (!server.host.empty()) servers.push_back(std::move(server));
    }
    return servers;
}

}  // namespace gw
