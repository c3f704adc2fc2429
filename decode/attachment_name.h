// Names of the files that attachments are written to. A name comes from an article, so it is
// reduced to its last path component before any path is built from it; an article that names
// no usable file gets a generated name "<n>.ukn" from a process-wide counter.
//
// Any thread may call these; the counter hands out every number once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gw {

inline constexpr uint32_t kFirstGeneratedName = 1000;

// "<n>.ukn" with the next number of the process-wide counter (1000 first).
std::string NextGeneratedName();

// The part of `found` after its last "\", "/" or ":", with control characters shown as "_" (a
// name is echoed to terminals and logs) and a temporary-file suffix made harmless (".gwpart"
// becomes "_gwpart"). When nothing usable is left (empty, "." or ".."), a generated name
// instead, so that no file outside the output directory is ever named.
std::string UsableFileName(std::string_view found);

// `text` with every control character (0-31 and 127) replaced by "_".
std::string WithoutControlCharacters(std::string_view text);

}  // namespace gw
