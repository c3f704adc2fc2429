// The served tree: the document root as configured, and opening paths below it so that
// nothing outside it is ever reached ("..", symbolic links that point out, absolute names).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/unique_fd.h"

namespace gw::web {

inline constexpr size_t kMaxRootLength = 127;

// The root that `path` names: cut at its last '/' ("./DOWNLOAD/" serves "./DOWNLOAD",
// "/srv/files/x.txt" serves "/srv/files"), then normalised ("a//b/./c" is "a/b/c"). A root
// longer than kMaxRootLength is refused with ENAMETOOLONG, never shortened; an empty one (the
// whole file system) with EINVAL. On refusal, error holds the reason.
std::optional<std::string> DocumentRootOf(std::string_view path, int& error);

enum class OpenStatus { Opened, Missing, Outside };

struct OpenResult {
    UniqueFd fd;
    OpenStatus status = OpenStatus::Missing;
};

// Opens the root directory itself (it may be created or replaced while the server runs).
UniqueFd OpenRoot(const std::string& root);

// Opens `relative` (leading '/' ignored; empty names the base itself) below the directory
// open at baseFd with the open flags given. A path that would leave the base is Outside.
OpenResult OpenBeneath(int baseFd, std::string_view relative, int flags);

}  // namespace gw::web

namespace gw::web {

// A file still being downloaded: written as "." + name + ".gwpart" and renamed when complete.
// Such names are neither listed nor served.
bool IsTemporaryName(std::string_view name);

}  // namespace gw::web
