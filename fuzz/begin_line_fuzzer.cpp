// ParseBeginLine on arbitrary lines: the name always fits its 128-byte buffer.
#include <cstring>

#include "decode/decoders.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using gw::fuzz::Require;
    const std::vector<char> line = gw::fuzz::TerminatedLine(data, size);
    std::vector<char> name(gw::kBeginNameBufferSize);
    const int length = gw::ParseBeginLine(line.data(), name.data());
    // A negative result rejects the line, and no other checks apply.
    if (length < 0) return 0;
    // An accepted name is non-empty, shorter than its buffer so that its NUL fits, and ends at the
    // reported length; the line itself must start with "begin".
    Require(length > 0 && length < gw::kBeginNameBufferSize);
    Require(std::strlen(name.data()) == static_cast<std::size_t>(length));
    Require(std::strncmp(line.data(), "begin", 5) == 0);
    return 0;
}
