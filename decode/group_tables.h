// Decoding of four-character groups into three bytes, shared by the uuencode and base64
// decoders (internal to decode/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gw::decode_detail {

constexpr int kCharsPerGroup = 4;
constexpr int kBytesPerGroup = 3;

// One table per position in a group, each holding the character's 6-bit value already shifted
// into place in a big-endian 32-bit word: a group is four lookups and three ORs.
struct GroupTables {
    std::array<std::array<std::uint32_t, 256>, kCharsPerGroup> at;
};

constexpr GroupTables MakeGroupTables(const std::array<unsigned char, 256>& values) {
    GroupTables tables{};
    for (int position = 0; position < kCharsPerGroup; ++position) {
        for (int c = 0; c < 256; ++c)
            tables.at[position][c] = std::uint32_t{values[c]} << (26 - 6 * position);
    }
    return tables;
}

// The three bytes of a group in the top 24 bits.
inline std::uint32_t GroupBits(const GroupTables& tables, const unsigned char* in) {
    return tables.at[0][in[0]] | tables.at[1][in[1]] | tables.at[2][in[2]] | tables.at[3][in[3]];
}

// Stores four bytes, the last of them junk: only where another group's bytes follow.
inline void StoreGroupWide(std::uint32_t bits, unsigned char* out) {
    const std::uint32_t big_endian = __builtin_bswap32(bits);
    std::memcpy(out, &big_endian, sizeof big_endian);
}

inline void StoreGroup(std::uint32_t bits, unsigned char* out, int count) {
    out[0] = static_cast<unsigned char>(bits >> 24);
    if (count > 1) out[1] = static_cast<unsigned char>(bits >> 16);
    if (count > 2) out[2] = static_cast<unsigned char>(bits >> 8);
}

}  // namespace gw::decode_detail
