// Reading decimal numbers out of server text, which may hold anything: values beyond the
// caller's limit read as the limit, never overflow.
#pragma once

#include <cstdint>
#include <string_view>

namespace gw {

// The run of digits at the start of `text` (0 when there is none), capped at `limit`.
inline uint64_t LeadingDigits(std::string_view text, uint64_t limit) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > limit) value = limit;
    }
    return value;
}

}  // namespace gw
