// Reading what an unpacking program lists of an archive before it extracts anything: each
// entry's name, whether it is a directory or a link (and where the link points, when the
// listing says), and whether its data is encrypted. Three forms: 7zz's `l -slt`, lsar's `-j`
// JSON and unrar's `lta`. Also the check that keeps every entry inside the target directory,
// which is ours and does not trust the tools' own.
//
// Plain functions and values; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace gw {

enum class ArchiveEntryKind { kFile, kDirectory, kSymbolicLink, kHardLink };

struct ArchiveEntry {
    std::string name;
    ArchiveEntryKind kind = ArchiveEntryKind::kFile;
    std::optional<std::string> linkTarget;  // when the listing gives it; else it is the data
    bool encrypted = false;
    size_t index = 0;  // the tool's number for the entry

    bool operator==(const ArchiveEntry&) const = default;
};

struct ArchiveListing {
    std::vector<ArchiveEntry> entries;
    bool encrypted = false;  // some entry's data needs a password
};

// Why a listing could not be read: "line 12 is not a property: ...".
using ListingResult = Expected<ArchiveListing, std::string>;

// 7zz's `l -slt` output, line by line.
ListingResult ReadSevenZipListing(const std::vector<std::string>& lines);

// lsar's `-j` document. A document that reports an error gives that error number.
struct LsarListing {
    ArchiveListing listing;
    int error = 0;  // lsarError: 0 when the whole archive was read
};
Expected<LsarListing, std::string> ReadLsarListing(std::string_view json);

// unrar's `lta` output, line by line.
ListingResult ReadUnrarListing(const std::vector<std::string>& lines);

// Whether a path from an archive (an entry's name, or a link's target) stays below the
// directory it is resolved from: relative, and without a ".." component ('/' and '\' both
// separate components).
bool IsContainedPath(std::string_view path);

// The first entry that would put something outside the target: a name that is not contained,
// or a link whose known target is not. None when all are safe.
const ArchiveEntry* FirstEscapingEntry(const ArchiveListing& listing);

}  // namespace gw
