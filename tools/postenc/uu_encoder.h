// Uuencode: data lines of 45 input bytes ("M" lines), a shorter last line, and the zero-length
// "`" line. Written for posting test articles; it shares no code with the product's decoders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gw::postenc {

inline constexpr size_t kUuBytesPerLine = 45;

// The data lines of `bytes`, ending with the "`" line; without the begin and end lines.
std::vector<std::string> UuencodeLines(std::string_view bytes);

}  // namespace gw::postenc
