// IsUuLine and DecodeUuLine on arbitrary lines, validated or not.
#include <cstring>

#include "decode/decoders.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using gw::fuzz::Require;
    // Unvalidated: the exact-size buffers let ASan catch a read past the line or a write past
    // the 45 bytes the contract promises.
    const std::vector<char> raw(data, data + size);
    std::vector<unsigned char> out(gw::kUuMaxLineBytes);
    const int unchecked = gw::DecodeUuLine(raw.data(), static_cast<int>(raw.size()), out.data());
    Require(unchecked >= 0 && unchecked <= gw::kUuMaxLineBytes);

    std::vector<char> line = gw::fuzz::TerminatedLine(data, size);
    const int length = gw::IsUuLine(line.data());
    if (length < 0) return 0;
    Require(std::strlen(line.data()) == static_cast<std::size_t>(length));
    Require(std::strpbrk(line.data(), "\r\n") == nullptr);
    const std::vector<char> exact(line.begin(), line.begin() + length);
    const int produced = gw::DecodeUuLine(exact.data(), length, out.data());
    Require(produced >= 0 && produced <= gw::kUuMaxLineBytes);
    return 0;
}
