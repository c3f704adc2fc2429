// CRC-32 (reflected polynomial 0xEDB88320), eight bytes per step with eight tables or by
// carry-less multiplication (128- or 512-bit) where the processor has it, the combination of
// two CRCs by multiplying with x^(8n) modulo the polynomial, and short pieces gathered into
// blocks.
#include <array>
#include <bit>
#include <cstring>

#include "decode/crc32_paths.h"
#include "decode/yenc.h"

namespace gw {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 8;
constexpr uint32_t kXPower0 = 1u << 31;  // the polynomial 1, reflected
constexpr int kPowerTableSize = 32;

// The eight-byte step reads its words in little-endian order.
static_assert(std::endian::native == std::endian::little);

using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Tables MakeTables() {
    Tables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ kPolynomial : crc >> 1;
        tables[0][byte] = crc;
    }
    for (int slice = 1; slice < kSlices; ++slice) {
        for (int byte = 0; byte < 256; ++byte) {
            const uint32_t previous = tables[slice - 1][byte];
            tables[slice][byte] = (previous >> 8) ^ tables[0][previous & 0xff];
        }
    }
    return tables;
}

constexpr Tables kTables = MakeTables();

// a * b modulo the polynomial, both reflected.
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = kXPower0; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial for k = 0..31.
constexpr std::array<uint32_t, kPowerTableSize> kXPowers = [] {
    std::array<uint32_t, kPowerTableSize> powers{};
    uint32_t power = kXPower0 >> 1;  // x
    for (uint32_t& entry : powers) {
        entry = power;
        power = MultiplyModP(power, power);
    }
    return powers;
}();

// x^(8 * bytes) modulo the polynomial.
uint32_t XPowerOfBytes(uint64_t bytes) {
    uint32_t power = kXPower0;
    for (int k = 3; bytes != 0; bytes >>= 1, k = (k + 1) % kPowerTableSize) {
        if (bytes & 1) power = MultiplyModP(kXPowers[k], power);
    }
    return power;
}

}  // namespace

namespace decode_detail {

uint32_t Crc32Tables(uint32_t reg, const unsigned char* bytes, std::size_t size) {
    for (; size >= kSlices; size -= kSlices, bytes += kSlices) {
        uint32_t low;
        uint32_t high;
        std::memcpy(&low, bytes, sizeof low);
        std::memcpy(&high, bytes + 4, sizeof high);
        low ^= reg;
        reg = kTables[7][low & 0xff] ^ kTables[6][(low >> 8) & 0xff] ^
              kTables[5][(low >> 16) & 0xff] ^ kTables[4][low >> 24] ^ kTables[3][high & 0xff] ^
              kTables[2][(high >> 8) & 0xff] ^ kTables[1][(high >> 16) & 0xff] ^
              kTables[0][high >> 24];
    }
    for (; size > 0; --size) reg = (reg >> 8) ^ kTables[0][(reg ^ *bytes++) & 0xff];
    return reg;
}

}  // namespace decode_detail

uint32_t Crc32(uint32_t crc, const unsigned char* bytes, std::size_t size) {
#if defined(__x86_64__)
    static const bool vpclmul = decode_detail::HasCrc32Vpclmul();
    if (vpclmul && size >= decode_detail::kCrc32VpclmulLeast)
        return ~decode_detail::Crc32Vpclmul(~crc, bytes, size);
    static const bool clmul = decode_detail::HasCrc32Clmul();
    if (clmul && size >= decode_detail::kCrc32ClmulLeast)
        return ~decode_detail::Crc32Clmul(~crc, bytes, size);
#endif
    return ~decode_detail::Crc32Tables(~crc, bytes, size);
}

uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
    return MultiplyModP(XPowerOfBytes(length_b), crc_a) ^ crc_b;
}

void Crc32Gatherer::AddPastBlock(const unsigned char* bytes, std::size_t count) {
    crc_ = Crc32(crc_, block_.data(), held_);
    held_ = 0;
    if (count >= kBlockSize) {
        crc_ = Crc32(crc_, bytes, count);
        return;
    }
    std::memcpy(block_.data(), bytes, count);
    held_ = count;
}

uint32_t Crc32Gatherer::Value() const {
    return Crc32(crc_, block_.data(), held_);
}

void Crc32Gatherer::Reset() {
    crc_ = 0;
    held_ = 0;
}

}  // namespace gw
