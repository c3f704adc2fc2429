// Reading the packets of a PAR2 file: the slice size, and for every file of the recovery set its
// name, length, MD5s and the CRC-32 of each slice; also how many recovery blocks the file holds.
// Enough to check downloaded files against the index without running the repair program, and to
// learn the names the files should have.
//
// Every packet's MD5 is checked; a damaged packet is skipped and counted. A file whose packets
// cannot be followed (a length that is zero, not a multiple of 4, past the end of the file or
// larger than any real packet) gives an error instead of an index.
//
// Plain functions and values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace gw {

using Par2Md5 = std::array<uint8_t, 16>;

// Real sets use slices of some megabytes; an index with bigger ones than this is refused, which
// keeps the CRC arithmetic within zlib's signed lengths.
constexpr uint64_t kLargestSliceSize = uint64_t{1} << 40;

struct Par2File {
    Par2Md5 id{};
    std::string name;  // as the index gives it: check it with IsSafeSetFileName before use
    uint64_t length = 0;
    Par2Md5 md5{};
    Par2Md5 md5First16k{};
    std::vector<uint32_t> sliceCrcs;  // empty when the index lacks the file's slice checksums
};

struct Par2Index {
    uint64_t sliceSize = 0;
    std::vector<Par2File> files;  // the recovery set's files with a description, in the main
                                  // packet's order
    uint32_t filesWithoutDescription = 0;
    uint32_t recoveryBlocks = 0;
    uint32_t damagedPackets = 0;  // skipped: their MD5 did not match
};

struct Par2Error {
    std::string text;  // "name.par2: packet at offset 64 has length 12"
};

using Par2IndexResult = Expected<Par2Index, Par2Error>;

// The index in the file at `path`.
Par2IndexResult ReadPar2Index(const std::string& path);

// The CRC-32 of the file followed by zeros up to a whole number of slices, from its slice CRCs;
// none when the index has no slice checksums for it or not one for each slice.
std::optional<uint32_t> ExpectedFileCrc(const Par2File& file, uint64_t sliceSize);

// The CRC-32 of a file of `fileLength` bytes whose CRC-32 is `fileCrc`, followed by zeros up to
// a whole number of slices: what ExpectedFileCrc gives when the file is intact. A slice size of
// 0 or above kLargestSliceSize leaves the CRC as it is.
uint32_t PaddedCrc(uint32_t fileCrc, uint64_t fileLength, uint64_t sliceSize);

// Whether a name from an index can be used as a file in the set's directory: not empty, not "."
// or "..", and without '/', '\' or control characters.
bool IsSafeSetFileName(std::string_view name);

}  // namespace gw
