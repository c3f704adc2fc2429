/*
 * Cuts the bytes into 45-byte chunks and encodes each as one line: a length character, then four
 * characters per three bytes, each holding six bits.
 */
#include "tools/postenc/uu_encoder.h"

#include <algorithm>

namespace gw::postenc {
namespace {

// Zero is written as the backquote rather than a blank, so no line ends in white space.
char UuChar(unsigned value) {
    return value == 0 ? '`' : static_cast<char>(value + ' ');
}

std::string UuencodeLine(std::string_view chunk) {
    // The length character: 45 bytes give 45 + 32, the "M".
    std::string line(1, UuChar(static_cast<unsigned>(chunk.size())));
    for (size_t i = 0; i < chunk.size(); i += 3) {
        // A short last group is padded with zero bytes, so 4 bytes still give 8 data characters.
        unsigned char b[3] = {0, 0, 0};
        for (size_t k = 0; k < 3 && i + k < chunk.size(); ++k)
            b[k] = static_cast<unsigned char>(chunk[i + k]);
        line += UuChar(b[0] >> 2);
        line += UuChar(((b[0] & 0x03) << 4) | (b[1] >> 4));
        line += UuChar(((b[1] & 0x0f) << 2) | (b[2] >> 6));
        line += UuChar(b[2] & 0x3f);
    }
    return line;
}

}  // namespace

std::vector<std::string> UuencodeLines(std::string_view bytes) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes.size(); at += kUuBytesPerLine)
        lines.push_back(
            UuencodeLine(bytes.substr(at, std::min(kUuBytesPerLine, bytes.size() - at))));
    // Always added, so empty input gives the single "`" line.
    lines.push_back(UuencodeLine({}));
    return lines;
}

}  // namespace gw::postenc
