// The page's login password, kept only as a salted slow hash (scrypt), and the API key.
//
// Plain functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace gw::control {

// "scrypt$N$r$p$<salt hex>$<hash hex>" with a fresh random salt; empty when the random source
// or scrypt failed.
std::string HashPassword(std::string_view password);
// Whether `password` gives `stored`; false for anything that is not such a hash.
bool PasswordMatches(std::string_view password, std::string_view stored);
// 32 random hexadecimal digits; empty when the random source failed.
std::string NewApiKey();
// Equal strings, compared in time that does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace gw::control
