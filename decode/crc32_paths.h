// The ways of computing CRC-32 behind Crc32 (internal to decode/, its tests and benchmarks):
// eight bytes a step through tables on every machine, and carry-less multiplication on 128-
// or 512-bit vectors where the processor has it. Both take and return the CRC register itself
// (the complement of the CRC-32).
#pragma once

#include <cstddef>
#include <cstdint>

namespace gw::decode_detail {

std::uint32_t Crc32Tables(std::uint32_t reg, const unsigned char* bytes, std::size_t size);

#if defined(__x86_64__)
// Blocks shorter than this go to the tables.
inline constexpr std::size_t kCrc32ClmulLeast = 16;
// Needs PCLMULQDQ and SSE4.1 and at least kCrc32ClmulLeast bytes.
std::uint32_t Crc32Clmul(std::uint32_t reg, const unsigned char* bytes, std::size_t size);
bool HasCrc32Clmul();

// Blocks shorter than this go to Crc32Clmul.
inline constexpr std::size_t kCrc32VpclmulLeast = 256;
// Needs what Crc32Clmul needs, AVX-512 and VPCLMULQDQ, and at least kCrc32VpclmulLeast bytes.
std::uint32_t Crc32Vpclmul(std::uint32_t reg, const unsigned char* bytes, std::size_t size);
bool HasCrc32Vpclmul();
#endif

}  // namespace gw::decode_detail
