/*
 * Turns registry values into text in two ways: DisplayData for people and ExportLine for an exact,
 * typed line. Both first try Dword, which accepts only a REG_DWORD of exactly four bytes, then
 * MultiStrings, which accepts only a canonical REG_MULTI_SZ. A value that fails its type's check
 * falls through to hex. Escape and Hex do the byte-level formatting.
 */
#include "tools/regtool/value_text.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace gw::regtool {

namespace {

constexpr std::size_t kDwordSize = 4;

std::string_view AsText(const std::vector<unsigned char>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string Escape(std::string_view bytes, bool quoted) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Only quoting escapes backslash and double quote. DisplayData passes false, so those
        // characters print bare there.
        if (quoted && (c == '\\' || c == '"')) {
            text += '\\';
            text += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            // Bytes below 0x20 and from 0x7f up become \xNN; the buffer holds those four
            // characters and the NUL.
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

// Two lowercase hex digits per byte, with the separator only between them: bytes 1 and 0xab give
// 01,ab, and no bytes give an empty string.
std::string Hex(const std::vector<unsigned char>& bytes, char separator) {
    std::string text;
    for (const unsigned char byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        if (!text.empty()) text += separator;
        text += pair;
    }
    return text;
}

std::optional<std::uint32_t> Dword(const RegistryValue& value) {
    if (value.type != REG_DWORD || value.data.size() != kDwordSize) return std::nullopt;
    std::uint32_t number = 0;
    // Reads host byte order, the same order gwreg set writes.
    std::memcpy(&number, value.data.data(), kDwordSize);
    return number;
}

// The texts of a multi-string in its canonical form: empty, or non-empty texts each ended by a
// NUL and the list ended by one more NUL. Anything else is shown as bytes.
std::optional<std::vector<std::string_view>> MultiStrings(const RegistryValue& value) {
    if (value.type != REG_MULTI_SZ) return std::nullopt;
    std::vector<std::string_view> texts;
    std::string_view rest = AsText(value.data);
    if (rest.empty()) return texts;
    // Takes the text up to each NUL while more than one byte remains. A NUL at the start, meaning
    // an empty text, or no NUL at all rejects the value. For a\0bc\0\0, texts a and bc leave the
    // single final NUL.
    while (rest.size() > 1) {
        const std::size_t nul = rest.find('\0');
        if (nul == 0 || nul == std::string_view::npos) return std::nullopt;
        texts.push_back(rest.substr(0, nul));
        rest.remove_prefix(nul + 1);
    }
    // a\0 without the closing NUL leaves rest empty and is rejected. A lone \0 skips the loop and
    // fails texts.empty().
    if (rest != std::string_view("\0", 1) || texts.empty()) return std::nullopt;
    return texts;
}

}  // namespace

std::string TypeName(std::uint32_t type) {
    switch (type) {
        case REG_SZ:
            return "REG_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        default:
            return "REG_TYPE_" + std::to_string(type);
    }
}

std::string DisplayData(const RegistryValue& value) {
    if (const auto number = Dword(value)) {
        char text[32];
        // The longest result is 23 characters: 10 for the hex and 13 for the decimal part.
        std::snprintf(text, sizeof(text), "0x%08x (%u)", *number, *number);
        return text;
    }
    if (value.type == REG_SZ) return Escape(AsText(value.data), false);
    if (const auto texts = MultiStrings(value)) {
        std::string joined;
        for (const std::string_view text : *texts) {
            // Texts are joined by the two characters backslash and 0, not by a NUL byte.
            if (!joined.empty()) joined += "\\0";
            joined += Escape(text, false);
        }
        return joined;
    }
    // Everything else becomes spaced hex, including REG_BINARY and any malformed DWORD or
    // multi-string.
    return Hex(value.data, ' ');
}

std::string ExportLine(const RegistryValue& value) {
    std::string line = "\"" + Escape(value.name, true) + "\"=";
    if (const auto number = Dword(value)) {
        char text[16];
        std::snprintf(text, sizeof(text), "dword:%08x", *number);
        return line + text;
    }
    if (value.type == REG_SZ) return line + "sz:\"" + Escape(AsText(value.data), true) + "\"";
    if (const auto texts = MultiStrings(value)) {
        line += "multi_sz:";
        for (std::size_t i = 0; i < texts->size(); ++i) {
            line += (i == 0 ? "\"" : ",\"") + Escape((*texts)[i], true) + "\"";
        }
        return line;
    }
    if (value.type == REG_BINARY) return line + "hex:" + Hex(value.data, ',');
    // Any other type, and any DWORD or multi-string not in canonical form, keeps its type number.
    // A 3-byte REG_DWORD therefore exports as hex with its type number, not as dword.
    return line + "hex(" + std::to_string(value.type) + "):" + Hex(value.data, ',');
}

}  // namespace gw::regtool
