// The content type of a served file, from its full path (document root and directories
// included). Plain function; any thread may call it.
#pragma once

#include <string_view>

namespace gw::web {

// The type of the first key in the table that occurs anywhere in the lower-cased path:
// "x.zip.jpg" is "application/zip" and ".txt" is "text/html"; no key: "applications/binary".
const char* ContentTypeFor(std::string_view fullPath);

}  // namespace gw::web
