// ASCII upper-casing for protocol text (commands, subjects, URL schemes): only 'a' to 'z' change,
// whatever the locale, and bytes above 127 pass unchanged. Header-only, usable from every layer.
#pragma once

#include <string>
#include <string_view>

namespace gw {

inline char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// In place, up to the terminating NUL.
inline void UpperCaseInPlace(char* text) {
    for (; *text != '\0'; ++text) *text = AsciiUpper(*text);
}

inline std::string UpperCased(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = AsciiUpper(c);
    return upper;
}

}  // namespace gw
