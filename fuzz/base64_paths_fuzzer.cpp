// Every base64 decoding path the machine has against the scalar reference, on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "tests/decode/path_comparison.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    gw::fuzz::Require(gw::test::Base64Disagreements(text).empty());
    return 0;
}
