// onFile's decision about one output file: the size limits, the group directory, the output and
// description paths, the already-on-disk test and the description file. Pure apart from the
// file-system look-ups and the description file it writes; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"

namespace gw {

inline constexpr std::uint32_t kBytesPerLine = 45;
// The engine's output-path buffer.
inline constexpr size_t kOutputPathCapacity = 512;

struct FileDecision {
    bool fetch = false;
    bool onPurpose = false;  // refused by a rule (size, on disk), not by a failure
    std::string fileName;    // the name without any directory part
    std::string outputPath;  // fits kOutputPathCapacity with its NUL when fetch is set
    std::vector<std::pair<int, std::string>> lines;  // list box, line
};

FileDecision DecideFile(const DownloadRules& rules, const std::string& group,
                        const std::string& subject, const std::string& fileName, int parts,
                        std::uint32_t lines);

}  // namespace gw
