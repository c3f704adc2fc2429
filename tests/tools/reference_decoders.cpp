/*
 * Decodes uuencoded text and base64 with a bit accumulator, and each decoder refuses malformed
 * input with nullopt rather than guessing. Uudecode splits the text with SplitLines and finds the
 * begin line. It then passes each data line to UudecodeLine until it reaches "end". DecodeBase64
 * reads the whole text in one pass. In both decoders every symbol adds six bits, and a byte comes
 * out whenever eight or more bits are held.
 */
#include "reference_decoders.h"

#include <cstdint>

namespace gw::test {
namespace {

std::optional<std::string> UudecodeLine(std::string_view line) {
    if (line.empty()) return std::nullopt;
    auto value = [](char c) -> int {
        if (c < ' ' || c > '`') return -1;
        // Characters from space to '`' are valid. Masking to six bits maps '`' (96 − 32 = 64) to
        // 0, the same value as space.
        return (c - ' ') & 0x3f;
    };
    int length = value(line[0]);
    // Four symbols are needed per started group of three bytes: length 45 needs 60 symbols, and
    // length 1 needs 4.
    size_t needed = (static_cast<size_t>(length) + 2) / 3 * 4;
    if (length < 0 || line.size() - 1 != needed) return std::nullopt;
    std::string out;
    uint32_t bits = 0;
    int held = 0;
    for (char c : line.substr(1)) {
        int v = value(c);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            // Bytes past the stated length are padding from the last group and are dropped.
            if (static_cast<int>(out.size()) < length)
                out += static_cast<char>((bits >> held) & 0xff);
        }
    }
    return out;
}

}  // namespace

// "a\n\nb\n" gives "a", "" and "b"; the final LF adds no empty line.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::optional<UuFile> Uudecode(std::string_view text) {
    std::vector<std::string> lines = SplitLines(text);
    size_t i = 0;
    while (i < lines.size() && lines[i].rfind("begin ", 0) != 0) ++i;
    if (i == lines.size()) return std::nullopt;
    UuFile file;
    // The mode runs from position 6 to the next space, and the name is the rest of the line,
    // spaces included.
    size_t blank = lines[i].find(' ', 6);
    if (blank == std::string::npos) return std::nullopt;
    file.mode = lines[i].substr(6, blank - 6);
    file.name = lines[i].substr(blank + 1);
    for (++i; i < lines.size() && lines[i] != "end"; ++i) {
        if (lines[i].empty()) continue;  // posts may end a part with an empty line
        std::optional<std::string> bytes = UudecodeLine(lines[i]);
        if (!bytes) return std::nullopt;
        file.bytes += *bytes;
    }
    // Text that has no "end" line is refused.
    if (i == lines.size()) return std::nullopt;
    return file;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    uint32_t bits = 0;
    int held = 0;
    size_t symbols = 0, padding = 0;
    for (char c : text) {
        if (c == '\n' || c == '\r') continue;
        ++symbols;
        if (c == '=') {
            ++padding;
            continue;
        }
        int v = value(c);
        // A data symbol after any '=' is refused.
        if (v < 0 || padding > 0) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xff);
        }
    }
    // Padding counts as symbols, so "Zg==" is four; more than two pad characters are refused.
    if (symbols % 4 != 0 || padding > 2) return std::nullopt;
    return out;
}

}  // namespace gw::test
