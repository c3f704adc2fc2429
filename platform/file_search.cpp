#include "platform/file_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace gw {
namespace {

bool SameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// Backtracking over the last '*' only: linear in practice, never exponential.
bool WildcardMatch(std::string_view name, std::string_view pattern) {
    size_t n = 0, p = 0;
    size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool IsDotEntry(const std::string& name) {
    return name == "." || name == "..";
}

// "." and ".." first; then by name without regard to case, ties by byte order.
bool ListsBefore(const FoundEntry& a, const FoundEntry& b) {
    if (IsDotEntry(a.name) || IsDotEntry(b.name)) {
        if (IsDotEntry(a.name) && IsDotEntry(b.name)) return a.name.size() < b.name.size();
        return IsDotEntry(a.name);
    }
    int order = strcasecmp(a.name.c_str(), b.name.c_str());
    return order != 0 ? order < 0 : a.name < b.name;
}

bool IsDirectory(int directoryFd, const dirent64& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    struct stat info {};
    return fstatat(directoryFd, entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// The entries of the directory open at fd, read with getdents64 itself: a DIR stream would
// spend three more system calls (a stat and two fcntl) on every search, and the web server
// searches on every listing page. False when a read fails.
template <typename Visit>
bool ForEachEntry(int fd, Visit visit) {
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got <= 0) return got == 0;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            visit(*entry);
            at += entry->d_reclen;
        }
    }
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
    if (WildcardMatch(name, pattern)) return true;
    // "name.*" also stands for "name" without an extension, as on Windows.
    return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
           WildcardMatch(name, pattern.substr(0, pattern.size() - 2));
}

std::vector<FoundEntry> FindFiles(int directoryFd, std::string_view pattern) {
    std::vector<FoundEntry> found;
    const int readFd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readFd < 0) return found;
    ForEachEntry(readFd, [&](const dirent64& entry) {
        if (MatchesPattern(entry.d_name, pattern)) {
            found.push_back({entry.d_name, IsDirectory(directoryFd, entry)});
        }
    });
    close(readFd);
    std::sort(found.begin(), found.end(), ListsBefore);
    return found;
}

}  // namespace gw
