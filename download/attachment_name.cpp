#include "download/attachment_name.h"

#include <atomic>

#include "download/output_file.h"

namespace gw {
namespace {

std::atomic<uint32_t> generated_name_counter{kFirstGeneratedName};

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7f;

}  // namespace

std::string NextGeneratedName() {
    return std::to_string(generated_name_counter.fetch_add(1, std::memory_order_relaxed)) + ".ukn";
}

std::string UsableFileName(std::string_view found) {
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
        const auto code = static_cast<unsigned char>(c);
        if (code < kFirstPrintable || code == kDelete) c = '_';
    }
    return shown;
}

}  // namespace gw
