// The lengths a uuencoded line may have, shared by every decoding path (internal to decode/).
#pragma once

#include <cstddef>

#include "decode/decoders.h"
#include "decode/group_tables.h"

namespace gw::decode_detail {

// "M" lines are taken at 61 and 62 characters whatever their groups say: some encoders pad.
inline constexpr char kFullLengthChar = 'M';
inline constexpr std::size_t kPaddedFullLine = 62;
// A line may lose this many trailing characters (stripped blanks) and still be valid.
inline constexpr std::size_t kMissingCharsAllowed = 2;

// IsUuLine's verdict on a line already cut at its line end: its length, or -1.
inline int UuLineVerdict(const char* line, std::size_t length) {
    if (length == 0) return -1;
    if (line[0] == kFullLengthChar && (length == kPaddedFullLine - 1 || length == kPaddedFullLine))
        return static_cast<int>(length);
    // The length character's code minus 32, modulo 64.
    const int bytes = (static_cast<unsigned char>(line[0]) - ' ') & 63;
    if (bytes > kUuMaxLineBytes) return -1;
    const int groups = (bytes + kBytesPerGroup - 1) / kBytesPerGroup;
    const std::size_t complete = static_cast<std::size_t>(kCharsPerGroup * groups) + 1;
    if (length <= complete && length + kMissingCharsAllowed >= complete)
        return static_cast<int>(length);
    return -1;
}

}  // namespace gw::decode_detail
