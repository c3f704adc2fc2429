// The set the post-processing benchmark works on: incompressible payload packed in 100 MB 7z
// volumes (stored, not compressed) with 10% PAR2 recovery data, and copies of it made as a
// download leaves them: written article by article (700 KiB each), each article's CRC-32
// combined into the file's, and the missing articles left as zeros.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nzb/nzb_queue.h"

namespace gw::bench {

inline constexpr uint64_t kArticleBytes = 700 * 1024;

struct BenchSet {
    std::filesystem::path payload;    // what the archive holds, outside the set's directory
    std::filesystem::path directory;  // the set's files
    std::vector<std::string> dataVolumes;
    std::vector<std::string> par2Files;  // the index first
    uint64_t sliceSize = 0;
    double par2CreateSeconds = 0;
};

// Packs `payloadBytes` under `root`; exits with a message when 7zz or par2 fails.
BenchSet MakeBenchSet(const std::filesystem::path& root, uint64_t payloadBytes);

// For every data volume, which of its articles are missing: `percent` of all the data articles,
// spread evenly over the volumes.
std::vector<std::vector<bool>> SpreadMissingArticles(const BenchSet& set, int percent);

// Copies the set into `target` with the missing articles zeroed, and describes its files as the
// queue would: the damaged ones incomplete, every file present, none held.
NzbSet CopyAsDownloaded(const BenchSet& set, const std::vector<std::vector<bool>>& missing,
                        const std::filesystem::path& target);

// Whether two files hold the same bytes.
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace gw::bench
