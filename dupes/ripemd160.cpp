// RIPEMD-160 through the EVP interface (in OpenSSL 3's default provider since 3.0.7).
#include "dupes/ripemd160.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace gw {

Ripemd160Digest Ripemd160(const void* bytes, std::size_t count) {
    Ripemd160Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes, count, digest.data(), &length, EVP_ripemd160(), nullptr) != 1 ||
        length != kRipemd160Bytes)
        throw std::runtime_error("RIPEMD-160 is not available from libcrypto");
    return digest;
}

}  // namespace gw
