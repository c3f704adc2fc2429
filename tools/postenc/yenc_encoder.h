// yEnc: data lines of a fixed length with the critical characters escaped, and the CRC-32 of
// the bytes. Written for posting test articles; it shares no code with the product's decoders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gw::postenc {

inline constexpr size_t kYencLineLength = 128;

// The data lines of `bytes`, each of `line_length` characters or one more when it ends in an
// escape. NUL, LF, CR and "=" are always escaped, a TAB or blank only at the start or end of a
// line; a leading "." is left for the server's dot-stuffing.
std::vector<std::string> YencLines(std::string_view bytes, size_t line_length = kYencLineLength);

// CRC-32 as yEnc announces it (reflected polynomial 0xEDB88320, all ones in and out).
uint32_t YencCrc32(std::string_view bytes);

}  // namespace gw::postenc
