/*
 * Encodes bytes as base64 and cuts the text into lines. Each three input bytes form a 24-bit group
 * that yields four 6-bit letters; a short last group is padded with "=".
 */
#include "tools/postenc/base64_encoder.h"

#include <algorithm>

namespace gw::postenc {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string Base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = std::min<size_t>(3, bytes.size() - i);
        unsigned group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3f] : '=';
    }
    return out;
}

std::vector<std::string> Base64Lines(std::string_view bytes) {
    std::string text = Base64(bytes);
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size(); at += kBase64LineLength)
        lines.push_back(text.substr(at, kBase64LineLength));
    return lines;
}

}  // namespace gw::postenc
