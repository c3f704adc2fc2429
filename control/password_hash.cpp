/*
 * Hashes and checks the login password with OpenSSL's scrypt and makes random API keys.
 * HashPassword stores the scrypt parameters, salt and hash in one '$'-separated string.
 * PasswordMatches reads that string back field by field, bounds every parameter, reruns scrypt
 * with them and compares in constant time, so hashes made with other parameters still verify.
 */
#include "control/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

namespace gw::control {
namespace {

// About 50 ms and 16 MB on a small machine: slow enough to make guessing dear, quick enough
// for a login.
constexpr std::uint64_t kCost = 1u << 14;
constexpr std::uint64_t kBlockSize = 8;
constexpr std::uint64_t kParallel = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// The largest cost a stored hash may ask for: a damaged or planted one cannot make a login
// take memory without bound.
constexpr std::uint64_t kMaxCost = 1u << 20;
// Passed to scrypt as its memory ceiling. scrypt needs about 128 * r * N bytes, so N = 2^20 with r
// = 8 just fits in 1 GiB, and a larger r with that N makes scrypt refuse.
constexpr std::uint64_t kMaxMemory = 1ull << 30;

std::string Hex(const unsigned char* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

bool FromHex(std::string_view text, std::vector<unsigned char>& bytes) {
    // Odd-length or empty text is refused, so a salt or hash field can never be empty.
    if (text.empty() || text.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // Both digits must be hexadecimal; from_chars would otherwise stop after the first one.
        if (error != std::errc() || end != text.data() + i + 2) return false;
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

bool Scrypt(std::string_view password, const std::vector<unsigned char>& salt, std::uint64_t cost,
            std::uint64_t blockSize, std::uint64_t parallel, unsigned char* out,
            std::size_t outLength) {
    return EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), cost,
                          blockSize, parallel, kMaxMemory, out, outLength) == 1;
}

// The next field up to '$' (or the end), taken off `text`.
std::string_view NextField(std::string_view& text) {
    const std::size_t end = text.find('$');
    const std::string_view field = text.substr(0, end);
    // When no '$' is left, the whole rest is the field and text becomes empty, so any later field
    // reads as empty and fails.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    return field;
}

bool Number(std::string_view text, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string HashPassword(std::string_view password) {
    std::vector<unsigned char> salt(kSaltBytes);
    std::array<unsigned char, kHashBytes> hash{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return {};
    if (!Scrypt(password, salt, kCost, kBlockSize, kParallel, hash.data(), hash.size())) return {};
    return "scrypt$" + std::to_string(kCost) + "$" + std::to_string(kBlockSize) + "$" +
           std::to_string(kParallel) + "$" + Hex(salt.data(), salt.size()) + "$" +
           Hex(hash.data(), hash.size());
}

bool PasswordMatches(std::string_view password, std::string_view stored) {
    if (NextField(stored) != "scrypt") return false;
    std::uint64_t cost = 0, blockSize = 0, parallel = 0;
    if (!Number(NextField(stored), cost) || !Number(NextField(stored), blockSize) ||
        !Number(NextField(stored), parallel)) {
        return false;
    }
    // These bounds are checked from the stored text before any work, so a stored hash cannot ask
    // for unbounded work or memory; a cost of 2^21, for example, is refused here.
    if (cost > kMaxCost || blockSize == 0 || blockSize > 64 || parallel == 0 || parallel > 16) {
        return false;
    }
    std::vector<unsigned char> salt, expected;
    if (!FromHex(NextField(stored), salt) || !FromHex(NextField(stored), expected)) return false;
    // Any field after the hash makes the string invalid. The hash may be any length up to 128
    // bytes and is recomputed at that same length.
    if (!stored.empty() || expected.size() > 128) return false;
    std::vector<unsigned char> hash(expected.size());
    if (!Scrypt(password, salt, cost, blockSize, parallel, hash.data(), hash.size())) return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return CRYPTO_memcmp(hash.data(), expected.data(), hash.size()) == 0;
}

std::string NewApiKey() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
    return Hex(bytes.data(), bytes.size());
}

bool SameSecret(std::string_view a, std::string_view b) {
    // The length is not secret; the contents are.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace gw::control
