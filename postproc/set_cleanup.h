// Removing what a set no longer needs once it is repaired and unpacked.
#pragma once

#include <string>
#include <vector>

namespace gw {

// Removes each of `names` from `directory`; one that is not there is no error, and a name that
// is not a plain file name in the directory is left alone. The removals that failed, each with
// its reason.
std::vector<std::string> RemoveSetFiles(const std::string& directory,
                                        const std::vector<std::string>& names);

}  // namespace gw
