// The posts of the whole-program download benchmarks: files of random-looking bytes, encoded
// into a spool by gw-postenc, and the check that a download decoded each of them exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace gw::bench {

inline constexpr char kGroup[] = "alt.binaries.bench";
inline constexpr size_t kMegabyte = 1024 * 1024;
// yEnc articles of 512 KiB, as posters make them today.
inline constexpr size_t kYencPartsPerMegabyte = 2;
// The NZB job's name, and so the folder its files are written to.
inline constexpr char kNzbJob[] = "posts";

struct BenchPosts {
    size_t files = 0;
    size_t file_bytes = 0;
    int parts = 0;     // articles per file
    bool nzb = false;  // yEnc, and listed in the NZB file at NzbPath
};

// The NZB file of the posts made under `root`.
std::filesystem::path NzbPath(const std::filesystem::path& root);

// The input files, encoded into root/spool in kGroup by gw-postenc (with the NZB file for
// posts.nzb), then removed.
void MakeSpool(const std::filesystem::path& root, const BenchPosts& posts);

// Bytes of the articles in the spool's group.
uintmax_t SpoolBytes(const std::filesystem::path& spool);

// Whether `directory` holds each of the first `files` inputs, `bytes` long, exactly; names the
// first that differs on standard error.
bool DecodedFilesMatch(const std::filesystem::path& directory, size_t files, size_t bytes);

}  // namespace gw::bench
