// Table-driven CRC-16/XMODEM, one byte per step.
#include "dupes/crc16.h"

#include <array>

namespace gw {
namespace {

constexpr std::uint16_t kPolynomial = 0x1021;

constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        // Each entry is the CRC of one byte alone. The byte starts in the high half and is shifted
        // out over eight steps, with the polynomial XORed in whenever a 1 leaves bit 15.
        std::uint16_t crc = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPolynomial : crc << 1);
        table[byte] = crc;
    }
    return table;
}();

}  // namespace

std::uint16_t Crc16(const void* bytes, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[(crc >> 8) ^ p[i]]);
    return crc;
}

}  // namespace gw
