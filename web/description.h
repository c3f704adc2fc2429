// The subject of a downloaded file, from the description file the download path writes beside
// it: DSC/<name>.DSC in the file's directory (the extension found in any letter case), holding
// the post's subject and a NUL. Used by one worker for one listing page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/subject_cache.h"
#include "web/unique_fd.h"

namespace gw::web {

inline constexpr const char* kNoSubject = "No Subject";

class DescriptionReader {
  public:
    // directoryFd: the listed directory (stays the caller's); pathText: root and directory part
    // as text, for the length limit of a description file's path.
    DescriptionReader(int directoryFd, std::string_view pathText, SubjectCache& cache);

    // The subject for a file: the text before the first NUL of the description's first 512
    // bytes, cut to 63 characters; kNoSubject when there is none or its path is too long.
    std::string Subject(const std::string& name);

  private:
    std::string ReadSubject(const std::string& name);
    UniqueFd OpenDescription(const std::string& name);

    int directoryFd_;
    size_t pathLength_;
    SubjectCache& cache_;
    DirectoryState state_;
    std::optional<UniqueFd> dscDirectory_;              // opened when first needed
    std::optional<std::vector<std::string>> dscNames_;  // read when first needed
};

}  // namespace gw::web
