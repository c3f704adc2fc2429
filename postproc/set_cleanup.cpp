/*
 * Deletes named set files from one directory, skipping names that fail IsSafeSetFileName and
 * collecting each failed removal instead of stopping at it.
 */
#include "postproc/set_cleanup.h"

#include <filesystem>
#include <system_error>

#include "postproc/par2_index.h"

namespace gw {

std::vector<std::string> RemoveSetFiles(const std::string& directory,
                                        const std::vector<std::string>& names) {
    std::vector<std::string> failures;
    for (const std::string& name : names) {
        // Names come from posts and archives.
        if (!IsSafeSetFileName(name)) continue;
        std::error_code error;
        // A file that is absent makes remove return false without setting error, so it adds no
        // failure.
        std::filesystem::remove(std::filesystem::path(directory) / name, error);
        if (error) failures.push_back(name + ": " + error.message());
    }
    return failures;
}

}  // namespace gw
