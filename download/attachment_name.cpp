/*
 * Turns a file name found in an article into a plain output name: any path before the last "\",
 * "/" or ":" is cut, control characters are replaced, and an empty, "." or ".." name gets a
 * numbered ".ukn" name from a counter that all threads share.
 */
#include "download/attachment_name.h"

#include <atomic>

#include "download/output_file.h"
#include "platform/shown_text.h"

namespace gw {
namespace {

// fetch_add gives concurrent callers distinct numbers; relaxed order suffices, since nothing else
// is published with them.
std::atomic<uint32_t> generated_name_counter{kFirstGeneratedName};

}  // namespace

std::string NextGeneratedName() {
    return std::to_string(generated_name_counter.fetch_add(1, std::memory_order_relaxed)) + ".ukn";
}

std::string UsableFileName(std::string_view found) {
    // For example "dir\a:b/c.rar" keeps "c.rar", while "dir/" becomes empty and is given a
    // generated name.
    const size_t last_separator = found.find_last_of("\\/:");
    if (last_separator != std::string_view::npos) found.remove_prefix(last_separator + 1);
    if (found.empty() || found == "." || found == "..") return NextGeneratedName();
    std::string name = WithoutControlCharacters(found);
    // A finished file must never look like a leftover temporary file, which is removed.
    if (name.ends_with(kTemporarySuffix)) name[name.size() - kTemporarySuffix.size()] = '_';
    return name;
}

std::string WithoutControlCharacters(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        if (IsAsciiControl(static_cast<unsigned char>(c))) c = kControlStandIn;
    }
    return shown;
}

}  // namespace gw
