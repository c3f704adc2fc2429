// Reading NZB files with expat: element names are matched without their namespace, unknown
// elements and attributes are passed over, entities are decoded ("&amp;" becomes "&"), and a
// file compressed with gzip is read through zlib. Nothing outside the document is ever loaded
// (no external entities).
//
// Malformed XML gives no document at all, only the reason: the file's name, the line and what
// expat found there.
#pragma once

#include <string>
#include <string_view>

#include "nzb/nzb_document.h"
#include "platform/expected.h"

namespace gw {

struct NzbError {
    std::string text;  // "name.nzb: line 12: mismatched tag"
};

using NzbResult = Expected<NzbDocument, NzbError>;

// The document in `xml`; `name` names it in an error and may hold a "{{password}}".
NzbResult ReadNzb(std::string_view xml, std::string_view name);

// The document in the file at `path`, plain or compressed with gzip.
NzbResult ReadNzbFile(const std::string& path);

// The length of the ".nzb" or ".nzb.gz" ending of a file name (in any case), 0 without one.
size_t NzbExtensionLength(std::string_view name);

// The password in a file name of the form "name{{password}}.nzb" (or .nzb.gz), else empty.
std::string PasswordInName(std::string_view name);

}  // namespace gw
