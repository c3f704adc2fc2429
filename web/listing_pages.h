// The browsing pages: the paged table of a directory's files and subdirectories with each
// file's size and subject, and the bare list of subdirectories. The caller has sent the page
// header and writes the closing line. Used by one worker for one connection.
#pragma once

#include <string>
#include <string_view>

namespace gw::web {

class ResponseWriter;
class SubjectCache;

// Entries shown per page, and the step of the Previous and Next links.
inline constexpr int kPageSize = 15;

struct ListedDirectory {
    int fd = -1;                // open directory, or -1 when it does not exist
    std::string_view pathText;  // document root and directory part, for the length limits
};

// The page of entries matching pattern ("*.*" when empty), starting after `start` entries of
// the search (hidden ones included). Nothing at all when nothing matches, when the search runs
// out before `start`, or when the search text would be too long.
void ListPage(ResponseWriter& out, const ListedDirectory& directory, std::string_view pattern,
              int start, SubjectCache& subjects);

// A list of every subdirectory, "." and ".." included.
void ListDirectories(ResponseWriter& out, const ListedDirectory& directory);

// name with <, >, & and " replaced by their HTML entities.
std::string HtmlEscape(std::string_view text);

}  // namespace gw::web
