// Base64 (RFC 2045 alphabet, "=" padding) in lines of 76 characters, for MIME attachments.
// Written for posting test articles; it shares no code with the product's decoders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gw::postenc {

inline constexpr size_t kBase64LineLength = 76;

std::string Base64(std::string_view bytes);
std::vector<std::string> Base64Lines(std::string_view bytes);

}  // namespace gw::postenc
