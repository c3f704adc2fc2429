// RIPEMD-160 digests through OpenSSL's libcrypto. Any thread may call it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace gw {

inline constexpr std::size_t kRipemd160Bytes = 20;
using Ripemd160Digest = std::array<std::uint8_t, kRipemd160Bytes>;

// Throws std::runtime_error when libcrypto offers no RIPEMD-160: a signature without its
// digest would match nothing it should.
Ripemd160Digest Ripemd160(const void* bytes, std::size_t count);

// True when libcrypto computes RIPEMD-160 (checked against a published test vector).
bool Ripemd160Available();

}  // namespace gw
