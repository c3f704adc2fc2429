// Small strict decoders that check encoded test material independently of the encoders under
// test (a bit accumulator rather than their table of 3-byte groups). They refuse anything
// malformed instead of guessing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::test {

// The file between "begin MODE NAME" and "end" in text of LF-separated lines; also the name.
// Empty lines are skipped; any other line must be a well-formed data line.
struct UuFile {
    std::string mode;
    std::string name;
    std::string bytes;
};
std::optional<UuFile> Uudecode(std::string_view text);

// Base64 with padding; line ends are skipped, any other stray character refuses.
std::optional<std::string> DecodeBase64(std::string_view text);

std::vector<std::string> SplitLines(std::string_view text);  // at LF; a final LF ends the last line

}  // namespace gw::test
