// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final XOR). A pure
// function: any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gw {

std::uint16_t Crc16(const void* bytes, std::size_t count);

}  // namespace gw
