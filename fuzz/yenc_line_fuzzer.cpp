// DecodeYencLine and ParseYencHeader on arbitrary lines: the fast decoder gives the plain
// decoder's bytes and never more bytes than characters, and a parsed name lies inside the line.
#include <algorithm>
#include <string_view>

#include "decode/yenc.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using gw::fuzz::Require;
    // Exact-size buffers: ASan catches a read past the line or a write past `size` bytes.
    const std::vector<char> line(data, data + size);
    const int length = static_cast<int>(line.size());
    std::vector<unsigned char> fast(line.size());
    std::vector<unsigned char> plain(line.size());
    const int fast_count = gw::DecodeYencLine(line.data(), length, fast.data());
    const int plain_count = gw::DecodeYencLineScalar(line.data(), length, plain.data());
    Require(fast_count == plain_count && fast_count >= 0 && fast_count <= length);
    Require(std::equal(fast.begin(), fast.begin() + fast_count, plain.begin()));

    const std::string_view text(line.data(), line.size());
    const std::optional<gw::YencHeader> header = gw::ParseYencHeader(text);
    if (!header) return 0;
    Require(text.starts_with("=y"));
    if (!header->name.empty()) {
        Require(header->name.data() > text.data());
        Require(header->name.data() + header->name.size() <= text.data() + text.size());
        Require(header->name.find_first_of("\r\n") == std::string_view::npos);
    }
    return 0;
}
