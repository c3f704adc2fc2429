// Deterministic file contents for tests: different for every seed, the same in every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gw::test {

inline std::string TestBytes(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    uint32_t state = seed * 2654435761u + 7;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 23);
    }
    return bytes;
}

}  // namespace gw::test
