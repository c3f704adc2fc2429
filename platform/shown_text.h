// Text that came from a server, made safe to print on a terminal or show in a list: every
// control character a terminal would obey becomes "_" (ESC alone starts sequences that retitle
// or clear a terminal). Header-only, usable from every layer.
//
// Bytes of 128 and above are kept, so UTF-8 and Latin-1 text shows as it was sent, except the
// C1 controls (U+0080-U+009F): written in UTF-8 (C2 80-C2 9F) a UTF-8 terminal obeys them, and
// as single bytes 0x80-0x9F outside a UTF-8 character an 8-bit terminal does. The same bytes
// inside a well-formed UTF-8 character (the 0x9B of "Л") are part of a letter and stay.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gw {

inline constexpr char kControlStandIn = '_';

// C0 controls (0-31) and DEL (127).
inline bool IsAsciiControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// Length of the well-formed UTF-8 character at the start of `text` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF); 0 when there is none.
inline std::size_t Utf8CharacterLength(std::string_view text) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range the second byte must lie in
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    }
    if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t at = 2; at < length; ++at) {
        if (byte(at) < 0x80 || byte(at) > 0xbf) return 0;
    }
    return length;
}

// `text` with every control character replaced by one "_" (see above).
inline std::string ShownText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text.front());
        std::size_t length = lead < 0x80 ? 1 : Utf8CharacterLength(text);
        bool control;
        if (lead < 0x80) {
            control = IsAsciiControl(lead);
        } else if (length == 0) {
            control = lead <= 0x9f;  // a byte outside any UTF-8 character
            length = 1;
        } else {
            control = lead == 0xc2 && static_cast<unsigned char>(text[1]) <= 0x9f;
        }
        if (control) {
            shown += kControlStandIn;
        } else {
            shown.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return shown;
}

}  // namespace gw
