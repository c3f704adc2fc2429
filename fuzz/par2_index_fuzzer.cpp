// Reading an arbitrary file as a PAR2 index: it is refused with the file's name and a reason, or
// the index holds a usable slice size and no more packets than the file has room for.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "postproc/par2_index.h"

namespace {

// One file for every input, rewritten each time (the reader takes a path), removed at exit.
std::string inputPath;

void RemoveInput() {
    unlink(inputPath.c_str());
}

const std::string& InputPath() {
    if (inputPath.empty()) {
        char pattern[] = "/tmp/gw-fuzz-par2-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) std::abort();
        close(fd);
        inputPath = pattern;
        std::atexit(RemoveInput);
    }
    return inputPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using gw::fuzz::Require;
    const std::string& path = InputPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Require(file != nullptr);
    Require(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    const gw::Par2IndexResult index = gw::ReadPar2Index(path);
    if (!index) {
        Require(index.error().text.starts_with(path + ": "));
        return 0;
    }
    Require(index->sliceSize > 0 && index->sliceSize % 4 == 0 &&
            index->sliceSize <= gw::kLargestSliceSize);
    Require(uint64_t{index->recoveryBlocks} + index->damagedPackets + index->files.size() <=
            size / 64);
    for (const gw::Par2File& described : index->files) {
        const std::optional<uint32_t> crc = gw::ExpectedFileCrc(described, index->sliceSize);
        Require(!crc || described.sliceCrcs.size() ==
                            (described.length + index->sliceSize - 1) / index->sliceSize);
    }
    return 0;
}
