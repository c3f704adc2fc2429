// Turning fuzzer input into the NUL-terminated lines the decoders take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace gw::fuzz {

// A copy of the input with a NUL after it (an embedded NUL ends the line earlier).
inline std::vector<char> TerminatedLine(const std::uint8_t* data, std::size_t size) {
    std::vector<char> line(data, data + size);
    line.push_back('\0');
    return line;
}

// Stops the fuzzer on a broken contract, which it then reports with the input.
inline void Require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace gw::fuzz
