/*
 * Encodes bytes into yEnc lines by shifting each byte and escaping the characters a line cannot
 * carry, and computes the CRC-32 that the =yend line announces.
 */
#include "tools/postenc/yenc_encoder.h"

#include <array>

namespace gw::postenc {
namespace {

constexpr unsigned char kOffset = 42;
constexpr unsigned char kEscapeOffset = 64;

bool AlwaysEscaped(unsigned char c) {
    return c == '\0' || c == '\n' || c == '\r' || c == '=';
}

bool EscapedAtEdge(unsigned char c) {
    return c == '\t' || c == ' ';
}

}  // namespace

std::vector<std::string> YencLines(std::string_view bytes, size_t line_length) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Adds 42 modulo 256: byte 214 becomes 0, which must then be escaped.
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(bytes[i]) + kOffset);
        const bool at_edge =
            line.empty() || line.size() + 1 >= line_length || i + 1 == bytes.size();
        if (AlwaysEscaped(c) || (at_edge && EscapedAtEdge(c))) {
            line += '=';
            // The escaped character is shifted by 64 more, again modulo 256, so 0 is written as
            // "=@".
            line += static_cast<char>(c + kEscapeOffset);
        } else {
            line += static_cast<char>(c);
        }
        // An escape in the last slot gives line_length + 1 characters: at 127 characters with a
        // line length of 128 it makes 129.
        if (line.size() >= line_length) {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

uint32_t YencCrc32(std::string_view bytes) {
    // Built once on first use; static local initialization is thread-safe from C++11 on.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace gw::postenc
