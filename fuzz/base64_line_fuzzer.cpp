// IsBase64Line and DecodeBase64 on arbitrary text, and EncodeBase64 undone by DecodeBase64.
#include <cstring>

#include "decode/decoders.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using gw::fuzz::Require;
    const int count = static_cast<int>(size);
    // Exact-size buffers: ASan catches a write past 3 bytes per group.
    std::vector<unsigned char> decoded(3 * (size / 4));
    const int produced =
        gw::DecodeBase64(reinterpret_cast<const char*>(data), count, decoded.data());
    // The decoder must report a count within that buffer: 10 input characters allow at most 6
    // bytes.
    Require(produced >= 0 && static_cast<std::size_t>(produced) <= decoded.size());

    std::vector<char> line = gw::fuzz::TerminatedLine(data, size);
    const int length = gw::IsBase64Line(line.data());
    Require(std::strpbrk(line.data(), "\r\n") == nullptr);
    // A non-negative result claims a whole line made of complete groups of 4 characters.
    if (length >= 0) Require(length % 4 == 0 && std::strlen(line.data()) == std::size_t(length));

    std::vector<char> text(gw::EncodedBase64Size(size));
    Require(gw::EncodeBase64(data, count, text.data()) == 0);
    const int text_length = static_cast<int>(std::strlen(text.data()));
    // EncodedBase64Size counts the terminating NUL, so the text fills the buffer exactly.
    Require(text_length + 1 == static_cast<int>(text.size()));
    // For empty input the line check and the byte compare are skipped; the decode must still
    // return 0.
    Require(size == 0 || gw::IsBase64Line(text.data()) == text_length);
    std::vector<unsigned char> back(3 * (text.size() / 4));
    Require(gw::DecodeBase64(text.data(), text_length, back.data()) == count);
    Require(size == 0 || std::memcmp(back.data(), data, size) == 0);
    return 0;
}
