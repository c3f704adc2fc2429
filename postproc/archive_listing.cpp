/*
 * Turns the listings of three archive tools into one ArchiveListing: 7zz's "Key = Value" blocks,
 * unrar's indented "Key: Value" lines and lsar's JSON. The line readers open an entry at each
 * "Path" or "Name" property and apply every later property to the newest entry; the JSON reader
 * builds each entry from one object. Each reader ends with Finish, which marks the listing
 * encrypted when any entry is. FirstEscapingEntry then checks every name and link target with
 * IsContainedPath.
 */
#include "postproc/archive_listing.h"

#include <nlohmann/json.hpp>

namespace gw {
namespace {

// A "Key = Value" line of 7zz, or "Key: Value" of unrar (leading blanks already cut).
struct Property {
    std::string_view key;
    std::string_view value;
};

// Splits at the first separator only, so "Path = a = b" gives key "Path" and value "a = b"; a line
// without the separator gives nullopt.
std::optional<Property> PropertyOf(std::string_view line, std::string_view separator) {
    const size_t at = line.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    return Property{line.substr(0, at), line.substr(at + separator.size())};
}

// 7zz's attributes, "A -rw-r--r--" or "D drwxr-xr-x": Windows letters, then a Unix mode.
void ApplySevenZipAttributes(std::string_view attributes, ArchiveEntry& entry) {
    const size_t blank = attributes.find(' ');
    const std::string_view windows = attributes.substr(0, blank);
    const std::string_view mode =
        blank == std::string_view::npos ? std::string_view() : attributes.substr(blank + 1);
    // Only a ten-character Unix mode is read: "D drwxr-xr-x" has type 'd' and becomes a directory,
    // while "A -rw-r--r--" has type '-' and no D, so its kind stays as it was.
    const char type = mode.size() == 10 ? mode[0] : ' ';
    if (type == 'l') {
        entry.kind = ArchiveEntryKind::kSymbolicLink;
    } else if (type == 'd' || windows.find('D') != std::string_view::npos) {
        entry.kind = ArchiveEntryKind::kDirectory;
    }
}

void ApplySevenZipProperty(const Property& property, ArchiveEntry& entry) {
    // Only "+" sets a directory; "-" leaves any kind set by another property.
    if (property.key == "Folder" && property.value == "+") {
        entry.kind = ArchiveEntryKind::kDirectory;
    } else if (property.key == "Attributes") {
        ApplySevenZipAttributes(property.value, entry);
    } else if (property.key == "Encrypted") {
        entry.encrypted = property.value == "+";
    } else if (property.key == "Symbolic Link" && !property.value.empty()) {
        entry.kind = ArchiveEntryKind::kSymbolicLink;
        entry.linkTarget = std::string(property.value);
    } else if (property.key == "Hard Link" && !property.value.empty()) {
        entry.kind = ArchiveEntryKind::kHardLink;
        entry.linkTarget = std::string(property.value);
    }
}

// A file entry named `name`, numbered by its place in the listing.
void AddEntry(std::string_view name, ArchiveListing& listing) {
    ArchiveEntry entry;
    entry.name = name;
    // Read before the push, so the first entry gets index 0 and the third gets 2.
    entry.index = listing.entries.size();
    listing.entries.push_back(std::move(entry));
}

void Finish(ArchiveListing& listing) {
    // Only ever sets the flag, never clears it.
    for (const ArchiveEntry& entry : listing.entries) listing.encrypted |= entry.encrypted;
}

// A flag of lsar's: 1 or true.
bool LsarFlag(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return false;
    if (found->is_boolean()) return found->get<bool>();
    // A string such as "1" or any other type counts as false.
    return found->is_number_integer() && found->get<int64_t>() != 0;
}

Expected<ArchiveEntry, std::string> LsarEntry(const nlohmann::json& item, size_t position) {
    if (!item.is_object()) return Failure("entry " + std::to_string(position) + " is no object");
    const auto name = item.find("XADFileName");
    if (name == item.end() || !name->is_string()) {
        return Failure("entry " + std::to_string(position) + " has no name");
    }
    ArchiveEntry entry;
    entry.name = name->get<std::string>();
    const auto index = item.find("XADIndex");
    // lsar's own index is used when it is a non-negative integer; otherwise the entry's place in
    // the array is used.
    entry.index =
        index != item.end() && index->is_number_unsigned() ? index->get<size_t>() : position;
    entry.encrypted = LsarFlag(item, "XADIsEncrypted");
    // Checked in this order, so a later flag wins: a hard link over a symbolic link over a
    // directory.
    if (LsarFlag(item, "XADIsDirectory")) entry.kind = ArchiveEntryKind::kDirectory;
    if (LsarFlag(item, "XADIsLink")) entry.kind = ArchiveEntryKind::kSymbolicLink;
    if (LsarFlag(item, "XADIsHardLink")) entry.kind = ArchiveEntryKind::kHardLink;
    const auto target = item.find("XADLinkDestination");
    if (target != item.end() && target->is_string()) entry.linkTarget = target->get<std::string>();
    return entry;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

ListingResult ReadSevenZipListing(const std::vector<std::string>& lines) {
    ArchiveListing listing;
    bool inEntries = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!inEntries) {
            // Every line up to and including the first dashed line is header and skipped.
            inEntries = line == "----------";
            continue;
        }
        const std::optional<Property> property = PropertyOf(line, " = ");
        if (!property) {
            // The counts 7zz ends with; any other line may be part of a name.
            if (line.starts_with("Warnings: ") || line.starts_with("Errors: ")) continue;
            // Unlike unrar's reader, any other unparsable line fails the whole listing.
            return Failure("line " + std::to_string(i + 1) + " is not a property: " + line);
        }
        if (property->key == "Path") {
            AddEntry(property->value, listing);
        } else if (listing.entries.empty()) {
            return Failure("line " + std::to_string(i + 1) + " comes before any path: " + line);
        } else {
            ApplySevenZipProperty(*property, listing.entries.back());
        }
    }
    Finish(listing);
    return listing;
}

Expected<LsarListing, std::string> ReadLsarListing(std::string_view json) {
    // With exceptions off, malformed JSON gives a discarded value instead of throwing.
    const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return Failure(std::string("no JSON"));
    LsarListing result;
    const auto error = document.find("lsarError");
    // A tool error code is recorded, yet the entries are still read and returned.
    if (error != document.end() && error->is_number_integer()) {
        result.error = error->get<int>();
    }
    const auto contents = document.find("lsarContents");
    if (contents == document.end() || !contents->is_array()) {
        return Failure(std::string("no lsarContents"));
    }
    for (size_t i = 0; i < contents->size(); ++i) {
        Expected<ArchiveEntry, std::string> entry = LsarEntry((*contents)[i], i);
        // One malformed entry fails the whole listing.
        if (!entry) return Failure(entry.error());
        result.listing.entries.push_back(std::move(*entry));
    }
    Finish(result.listing);
    return result;
}

ListingResult ReadUnrarListing(const std::vector<std::string>& lines) {
    ArchiveListing listing;
    for (const std::string& line : lines) {
        const size_t start = line.find_first_not_of(' ');
        // Blank lines and lines without ": " are skipped rather than failing, since unrar prints
        // other text around its properties.
        if (start == std::string::npos) continue;
        const std::optional<Property> property =
            PropertyOf(std::string_view(line).substr(start), ": ");
        if (!property) continue;
        if (property->key == "Name") {
            AddEntry(property->value, listing);
            continue;
        }
        // Properties before the first Name line describe the archive itself and are ignored.
        if (listing.entries.empty()) continue;
        ArchiveEntry& entry = listing.entries.back();
        if (property->key == "Type") {
            const std::string_view type = property->value;
            if (type == "Directory") {
                entry.kind = ArchiveEntryKind::kDirectory;
            } else if (type == "Hard link" || type == "File reference") {
                entry.kind = ArchiveEntryKind::kHardLink;
            } else if (type != "File") {
                entry.kind = ArchiveEntryKind::kSymbolicLink;  // Unix, Windows, junction
            }
        } else if (property->key == "Target") {
            entry.linkTarget = std::string(property->value);
        } else if (property->key == "Flags") {
            // Set when the flag text contains "encrypted" anywhere.
            entry.encrypted = property->value.find("encrypted") != std::string_view::npos;
        }
    }
    Finish(listing);
    return listing;
}

bool IsContainedPath(std::string_view path) {
    if (path.empty() || IsSeparator(path.front())) return false;
    size_t start = 0;
    // Runs while start <= size, so the segment after a trailing separator is also checked;
    // "a/../b" stops at "..", while "a/b/" checks "a", "b" and "" and is contained.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// Returns the first entry whose name, or link target when one is set, is empty, starts with a
// separator or has a ".." component; null when none does.
const ArchiveEntry* FirstEscapingEntry(const ArchiveListing& listing) {
    for (const ArchiveEntry& entry : listing.entries) {
        if (!IsContainedPath(entry.name)) return &entry;
        if (entry.linkTarget && !IsContainedPath(*entry.linkTarget)) return &entry;
    }
    return nullptr;
}

}  // namespace gw
