// The files that make up one archive, found in its directory from the name of its first
// volume: "name.7z.001" is followed by "name.7z.002", "name.part01.rar" by "name.part02.rar",
// "name.rar" by "name.r00", "name.r01" (after "r99" comes "s00"), "name.zip" by "name.z01".
// Letters are compared in any case. A lone "name.7z" or "name.zip" is one volume.
//
// Plain functions and values; any thread.
#pragma once

#include <string>
#include <vector>

namespace gw {

struct ArchiveVolumes {
    std::vector<std::string> names;  // the first volume and those that follow it without a gap
    std::string missing;    // the first volume absent while a later one is there; empty when none
    bool numbered = false;  // the first name says the archive may have further volumes
};

ArchiveVolumes FindArchiveVolumes(const std::string& directory, const std::string& first);

}  // namespace gw
