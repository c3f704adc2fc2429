// Line-end handling shared by the uuencode and base64 line tests (internal to decode/).
#pragma once

#include <cstddef>
#include <cstring>

namespace gw::decode_detail {

// Cuts `line` at its first CR or LF and returns the length that is left.
inline std::size_t CutAtLineEnd(char* line) {
    const std::size_t length = std::strcspn(line, "\r\n");
    line[length] = '\0';
    return length;
}

}  // namespace gw::decode_detail
