/*
 * Builds the post-processing benchmark's set and damaged copies of it. MakeBenchSet writes a
 * pseudo-random payload, packs it with 7zz into stored 100 MB volumes and runs par2 create over
 * them. It records the sorted volume names and the PAR2 file names, index first.
 * SpreadMissingArticles marks evenly spaced articles across the volumes taken end to end.
 * CopyAsDownloaded copies volumes then PAR2 files in that same order, so row i of the marks
 * belongs to file i. It zeroes marked articles and combines the CRCs of the rest. SameBytes
 * compares two files chunk by chunk.
 */
#include "bench/postproc/bench_set.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "bench/postproc/quiet_run.h"
#include "decode/yenc.h"
#include "nzb/nzb_repair_outlook.h"

namespace gw::bench {
namespace {

namespace fs = std::filesystem;

// The number of slices the par2 slice size is chosen to give.
constexpr uint64_t kTargetBlocks = 2000;
constexpr char kPayloadName[] = "payload.bin";

// Throws if the program cannot start or exits with a nonzero status. Death by a signal leaves
// exitStatus at -1, so that throws too.
void Run(const std::vector<std::string>& argv, const fs::path& directory) {
    const QuietRun run = RunQuietly(argv, directory.string());
    if (!run.started) throw std::runtime_error(argv[0] + " cannot be started (not installed?)");
    if (run.exitStatus != 0) {
        throw std::runtime_error(argv[0] + " " + argv[1] + " failed (exit status " +
                                 std::to_string(run.exitStatus) + ")");
    }
}

// Random bytes (splitmix64), which no archiver can shrink.
void WritePayload(const fs::path& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    // One 1 MiB block (2^17 words) is refilled on each pass.
    std::vector<uint64_t> block(1 << 17);
    uint64_t state = 0x9e3779b97f4a7c15;
    for (uint64_t written = 0; written < bytes;) {
        for (uint64_t& word : block) {
            uint64_t z = (state += 0x9e3779b97f4a7c15);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
            z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
            word = z ^ (z >> 31);
        }
        // For 1.5 MiB, the first chunk is the whole 1 MiB block and the second its first 0.5 MiB.
        const uint64_t chunk = std::min<uint64_t>(bytes - written, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
        written += chunk;
    }
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> NamesStartingWith(const fs::path& directory, const std::string& prefix,
                                           const std::string& suffix) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(suffix)) names.push_back(name);
    }
    // Sorting by name puts numbered suffixes of equal width in numeric order.
    std::sort(names.begin(), names.end());
    return names;
}

uint64_t ArticlesOf(uint64_t fileBytes) {
    // Rounds up: a 104,857,600-byte volume over 716,800-byte articles gives 146.3, so 147
    // articles.
    return (fileBytes + kArticleBytes - 1) / kArticleBytes;
}

// The size an NZB lists for an article: yEnc's escapes and line ends add about 2%.
uint32_t ListedBytes(uint64_t decodedBytes) {
    // A full article of 716,800 bytes is listed as 716,800 + 14,336 = 731,136.
    return static_cast<uint32_t>(decodedBytes + decodedBytes / 50);
}

}  // namespace

BenchSet MakeBenchSet(const fs::path& root, uint64_t payloadBytes) {
    BenchSet set;
    set.payload = root / "payload" / kPayloadName;
    set.directory = root / "set";
    fs::create_directories(set.payload.parent_path());
    fs::create_directories(set.directory);
    WritePayload(set.payload, payloadBytes);
    // The archive is made in the payload's own directory, so it stores the bare name payload.bin.
    Run({"7zz", "a", "-v100m", "-mx=0", (set.directory / "bench.7z").string(), kPayloadName},
        set.payload.parent_path());
    set.dataVolumes = NamesStartingWith(set.directory, "bench.7z.", "");
    uint64_t dataBytes = 0;
    for (const std::string& name : set.dataVolumes)
        dataBytes += fs::file_size(set.directory / name);
    // par2 wants a multiple of 4.
    set.sliceSize = std::max<uint64_t>(4, (dataBytes / kTargetBlocks + 3) / 4 * 4);
    std::vector<std::string> create = {
        "par2", "create", "-r10", "-s" + std::to_string(set.sliceSize), "--", "bench.par2"};
    create.insert(create.end(), set.dataVolumes.begin(), set.dataVolumes.end());
    const auto start = std::chrono::steady_clock::now();
    Run(create, set.directory);
    set.par2CreateSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    set.par2Files = {"bench.par2"};
    for (std::string& name : NamesStartingWith(set.directory, "bench.vol", ".par2")) {
        set.par2Files.push_back(std::move(name));
    }
    return set;
}

std::vector<std::vector<bool>> SpreadMissingArticles(const BenchSet& set, int percent) {
    std::vector<std::vector<bool>> missing;
    uint64_t total = 0;
    for (const std::string& name : set.dataVolumes) {
        missing.emplace_back(ArticlesOf(fs::file_size(set.directory / name)), false);
        total += missing.back().size();
    }
    // Rounds half up: 3% of 1,511 articles is (4,533 + 50) / 100 = 45. A count of 0 skips the loop
    // and so its division.
    const uint64_t count = (total * static_cast<uint64_t>(percent) + 50) / 100;
    for (uint64_t k = 0; k < count; ++k) {
        // Article k is the middle of the k-th of `count` equal stretches. For 1,511 articles and a
        // count of 45, k = 0 gives 1,511 / 90 = 16.
        uint64_t article = (2 * k + 1) * total / (2 * count);
        // Turns the index across all volumes into one within a volume by subtracting the sizes of
        // the volumes before it.
        for (std::vector<bool>& volume : missing) {
            if (article < volume.size()) {
                volume[article] = true;
                break;
            }
            article -= volume.size();
        }
    }
    return missing;
}

NzbSet CopyAsDownloaded(const BenchSet& set, const std::vector<std::vector<bool>>& missing,
                        const fs::path& target) {
    fs::create_directories(target);
    NzbSet described;
    described.id = 1;
    described.name = "bench";
    described.directory = target.string();
    // Data volumes come first, matching the rows of `missing`. PAR2 files lie past its end and are
    // never marked lost.
    std::vector<std::string> names = set.dataVolumes;
    names.insert(names.end(), set.par2Files.begin(), set.par2Files.end());
    std::vector<char> article(kArticleBytes);
    for (size_t i = 0; i < names.size(); ++i) {
        NzbSetFile file;
        file.index = static_cast<uint32_t>(i);
        file.name = names[i];
        file.size = fs::file_size(set.directory / names[i]);
        file.kind = NzbFileKindOf(names[i]);
        std::ifstream in(set.directory / names[i], std::ios::binary);
        std::ofstream out(target / names[i], std::ios::binary);
        uint32_t fileCrc = 0;
        for (uint64_t at = 0; at < file.size; at += kArticleBytes) {
            const uint64_t bytes = std::min(kArticleBytes, file.size - at);
            const bool lost = i < missing.size() && missing[i][at / kArticleBytes];
            in.read(article.data(), static_cast<std::streamsize>(bytes));
            if (lost) {
                std::memset(article.data(), 0, bytes);
            } else {
                const uint32_t crc =
                    Crc32(0, reinterpret_cast<const unsigned char*>(article.data()), bytes);
                // The first article's CRC starts the running value, and each later kept article is
                // appended by its length. The result is stored only for complete files.
                fileCrc = at == 0 ? crc : Crc32Combine(fileCrc, crc, bytes);
            }
            out.write(article.data(), static_cast<std::streamsize>(bytes));
            // Every article is listed, lost or not, and its size is yEnc-adjusted.
            file.articleBytes.push_back(ListedBytes(bytes));
            file.articleMissing.push_back(lost);
        }
        // Read and write errors are checked once, after the whole file.
        if (!in || !out.flush()) throw std::runtime_error("cannot copy " + names[i]);
        file.complete = std::find(file.articleMissing.begin(), file.articleMissing.end(), true) ==
                        file.articleMissing.end();
        if (file.complete) file.crc32 = fileCrc;
        described.files.push_back(std::move(file));
    }
    return described;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // Sizes are compared first. An error from either size call gives false.
    if (fs::file_size(a, error) != fs::file_size(b, error) || error) return false;
    std::ifstream inA(a, std::ios::binary);
    std::ifstream inB(b, std::ios::binary);
    std::vector<char> bufferA(1 << 20);
    std::vector<char> bufferB(1 << 20);
    while (inA && inB) {
        inA.read(bufferA.data(), static_cast<std::streamsize>(bufferA.size()));
        inB.read(bufferB.data(), static_cast<std::streamsize>(bufferB.size()));
        // The sizes are equal, so the reads end together; any difference in count or bytes ends
        // the comparison.
        if (inA.gcount() != inB.gcount() ||
            std::memcmp(bufferA.data(), bufferB.data(), static_cast<size_t>(inA.gcount())) != 0) {
            return false;
        }
    }
    // Reaching the end of both streams means every byte matched.
    return inA.eof() && inB.eof();
}

}  // namespace gw::bench
