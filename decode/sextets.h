// Packing of four 6-bit values into three bytes, shared by the uuencode and base64 decoders
// (internal to decode/).
#pragma once

#include <cstdint>

namespace gw::decode_detail {

// Each value is below 64.
inline std::uint32_t JoinSextets(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                 std::uint32_t d) {
    return (a << 18) | (b << 12) | (c << 6) | d;
}

inline void StoreTriplet(std::uint32_t bits, unsigned char* out, int count) {
    out[0] = static_cast<unsigned char>(bits >> 16);
    if (count > 1) out[1] = static_cast<unsigned char>(bits >> 8);
    if (count > 2) out[2] = static_cast<unsigned char>(bits);
}

}  // namespace gw::decode_detail
