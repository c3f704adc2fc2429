/*
 * Makes the benchmark's posts and checks downloads against them. Each input file's bytes come from
 * InputBytes seeded with the file's index, so they never need keeping: MakeSpool writes the files,
 * encodes them with gw-postenc and deletes them. DecodedFilesMatch later regenerates the same
 * stream for each index and compares it with the decoded file.
 */
#include "bench/download/bench_posts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/download/bench_processes.h"

namespace gw::bench {
namespace {

namespace fs = std::filesystem;

// Files are written and compared in whole chunks, so both sides round a length up to a multiple of
// this: 100000 bytes becomes two chunks, 131072 bytes.
constexpr size_t kChunkBytes = 64 * 1024;

// Random-looking bytes (nothing repeats, so no part is taken for a duplicate), the same for the
// same seed: the input files are written from it and the decoded files checked against it.
class InputBytes {
  public:
    explicit InputBytes(uint32_t seed) : state_(seed * 2654435761u + 7) {}
    void Fill(std::vector<char>& chunk) {
        for (char& byte : chunk) {
            // One linear congruential step mod 2^32. Each byte takes bits 23 to 30 of the state,
            // because the low bits of such a generator repeat with short periods.
            state_ = state_ * 1103515245u + 12345u;
            byte = static_cast<char>(state_ >> 23);
        }
    }

  private:
    uint32_t state_;
};

std::string InputName(size_t index) {
    return "file" + std::to_string(index) + ".bin";
}

void WriteInputFile(const fs::path& path, size_t bytes, uint32_t seed) {
    std::vector<char> chunk(kChunkBytes);
    InputBytes input(seed);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) Fail("cannot write " + path.string());
    for (size_t written = 0; written < bytes; written += chunk.size()) {
        input.Fill(chunk);
        std::fwrite(chunk.data(), 1, chunk.size(), out);
    }
    std::fclose(out);
}

// Whether the decoded file holds exactly the bytes its input file held.
bool SameAsInput(const fs::path& path, size_t bytes, uint32_t seed) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    std::vector<char> expected(kChunkBytes), got(kChunkBytes);
    InputBytes input(seed);
    bool same = true;
    for (size_t read = 0; same && read < bytes; read += expected.size()) {
        input.Fill(expected);
        same = std::fread(got.data(), 1, got.size(), in) == got.size() && got == expected;
    }
    // The file must end exactly where the expected bytes do, so any extra byte fails the check.
    same = same && std::fgetc(in) == EOF;
    std::fclose(in);
    return same;
}

}  // namespace

fs::path NzbPath(const fs::path& root) {
    return root / (std::string(kNzbJob) + ".nzb");
}

void MakeSpool(const fs::path& root, const BenchPosts& posts) {
    fs::create_directories(root / "input");
    std::vector<std::string> postenc = {
        GW_POSTENC_PATH, "--spool", (root / "spool").string(),  "--group",
        kGroup,          "--parts", std::to_string(posts.parts)};
    // In NZB mode gw-postenc encodes as yEnc and also writes the NZB file at NzbPath(root).
    if (posts.nzb) postenc.insert(postenc.end(), {"--yenc", "--nzb", NzbPath(root).string()});
    for (size_t i = 0; i < posts.files; ++i) {
        const fs::path input = root / "input" / InputName(i);
        // The seed is the file's index, the same one DecodedFilesMatch passes to regenerate it.
        WriteInputFile(input, posts.file_bytes, static_cast<uint32_t>(i));
        postenc.push_back(input.string());
    }
    // Only standard output is silenced, so gw-postenc's errors still reach standard error.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int postenc_exit = WaitExit(Spawn(postenc, &quiet));
    posix_spawn_file_actions_destroy(&quiet);
    if (postenc_exit != 0) Fail("gw-postenc failed");
    fs::remove_all(root / "input");
}

uintmax_t SpoolBytes(const fs::path& spool) {
    uintmax_t bytes = 0;
    // Counts only regular files directly in the group's folder. The iterator throws if that folder
    // is missing.
    for (const auto& entry : fs::directory_iterator(spool / kGroup)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    return bytes;
}

bool DecodedFilesMatch(const fs::path& directory, size_t files, size_t bytes) {
    for (size_t i = 0; i < files; ++i) {
        if (!SameAsInput(directory / InputName(i), bytes, static_cast<uint32_t>(i))) {
            std::fprintf(stderr, "%s differs from its input\n", InputName(i).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace gw::bench
