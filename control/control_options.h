// What the control server is started with: where it listens, whom it admits, and the secrets
// it checks (read from the credential store by the application, never logged).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gw::control {

inline constexpr std::uint16_t kDefaultControlPort = 6790;
inline constexpr std::uint64_t kDefaultMaxUpload = 64ull * 1024 * 1024;

struct ControlOptions {
    std::string address = "127.0.0.1";            // IPv4 to bind
    std::uint16_t port = kDefaultControlPort;     // 0: any free port (tests)
    std::uint64_t maxUpload = kDefaultMaxUpload;  // bytes of one request body
    // The listing server's access list: with it enabled, only 127.0.0.1 and these addresses
    // (IPv4, network byte order) are admitted; without it, everyone.
    bool accessEnabled = false;
    std::vector<std::uint32_t> accessList;
    std::string apiKey;     // required on every API call
    std::string loginUser;  // empty: the page cannot log in
    std::string loginHash;  // from HashPassword
    std::string version;    // the program's version, for the API
};

}  // namespace gw::control
