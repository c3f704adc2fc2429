// RIPEMD-160 through the EVP interface (in OpenSSL 3's default provider since 3.0.7).
#include "dupes/ripemd160.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace gw {

Ripemd160Digest Ripemd160(const void* bytes, std::size_t count) {
    Ripemd160Digest digest{};
    unsigned int length = 0;
    // EVP_Digest returns 1 on success. A length other than 20 is also treated as failure, so a
    // returned digest always has every byte written.
    if (EVP_Digest(bytes, count, digest.data(), &length, EVP_ripemd160(), nullptr) != 1 ||
        length != kRipemd160Bytes)
        throw std::runtime_error("RIPEMD-160 is not available from libcrypto");
    return digest;
}

bool Ripemd160Available() {
    // The digest of "abc" (ISO/IEC 10118-3).
    static constexpr Ripemd160Digest kAbcDigest = {0x8e, 0xb2, 0x08, 0xf7, 0xe0, 0x5d, 0x98,
                                                   0x7a, 0x9b, 0x04, 0x4a, 0x8e, 0x98, 0xc6,
                                                   0xb0, 0x87, 0xf1, 0x5a, 0x0b, 0xfc};
    try {
        // A digest that differs from the vector also gives false, not only the throw caught below.
        return Ripemd160("abc", 3) == kAbcDigest;
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace gw
