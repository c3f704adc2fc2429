/*
 * Reduces an attachment name from an article to what follows its last "\", "/" or ":", and falls
 * back to numbered ".ukn" names from an atomic counter.
 */
#include "decode/attachment_name.h"

#include <atomic>

namespace gw {
namespace {

std::atomic<uint32_t> generated_name_counter{kFirstGeneratedName};

}  // namespace

std::string NextGeneratedName() {
    return std::to_string(generated_name_counter.fetch_add(1, std::memory_order_relaxed)) + ".ukn";
}

std::string UsableFileName(std::string_view found) {
    const size_t last_separator = found.find_last_of("\\/:");
    if (last_separator != std::string_view::npos) found.remove_prefix(last_separator + 1);
    // For example, "a/.." is cut to "..", so it gets the next generated name instead.
    if (found.empty() || found == "." || found == "..") return NextGeneratedName();
    return std::string(found);
}

}  // namespace gw
