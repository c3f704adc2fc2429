// An NZB file uploaded over HTTP, checked before anything of it is stored: bounded in size,
// unpacked when gzip-compressed (bounded too), read as an NZB document, and given a bare,
// harmless file name.
#pragma once

#include <cstdint>
#include <string>

#include "control/api_request.h"
#include "platform/expected.h"

namespace gw::control {

struct CheckedNzb {
    std::string fileName;  // "name.nzb": no directory part, no control character
    std::string document;  // the XML, unpacked
};

// The error is for the user: "the upload is larger than 64 MB", "name.nzb: line 3: ...".
Expected<CheckedNzb, std::string> CheckNzbUpload(const Upload& upload, std::uint64_t maxBytes);

}  // namespace gw::control
