// Sorting the files of a set by what the repair and unpacking make of them, from their names
// alone: the PAR2 index, the PAR2 volumes with their recovery blocks, the data files and the
// archives to unpack. Also which volumes to fetch for a shortfall of blocks, and which posted
// files belong to one set.
//
// Plain functions and values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

struct Par2Volume {
    std::string name;
    uint32_t blocks = 0;  // as its name "name.volNN+MM.par2" says
};

struct RepairSet {
    std::string base;                  // "name" of "name.par2", "name.part01.rar"
    std::vector<std::string> indexes;  // "name.par2"
    std::vector<Par2Volume> volumes;
    std::vector<std::string> dataFiles;  // every file but the PAR2 ones
    std::vector<std::string> archives;   // the first volume of each archive among the data files
};

// The set made of these file names (as the NZB names them), each in the order given.
RepairSet ClassifySet(const std::vector<std::string>& names);

struct VolumeChoice {
    std::vector<Par2Volume> volumes;  // smallest first; none when they cannot cover the shortfall
    uint64_t blocks = 0;              // what the chosen volumes bring
    uint64_t missingBlocks = 0;       // what all the volumes together still lack
};

// The volumes to fetch for at least `shortfall` blocks: the fewest files, and among those the
// fewest blocks.
VolumeChoice FewestVolumes(const std::vector<Par2Volume>& volumes, uint64_t shortfall);

// The name without what marks it as part of a set: ".par2", ".volNN+MM.par2", ".partNN.rar",
// ".rar", ".rNN", ".7z", ".7z.NNN", ".zip", ".zNN", ".NNN"; any other name loses its last
// extension ("name.nfo" gives "name").
std::string SetBaseName(std::string_view name);

struct NamedSet {
    std::string base;
    std::vector<std::string> names;
};

// Posted files grouped into sets by base name, letters compared in any case. A file that is no
// PAR2 file joins the PAR2 set whose base its name extends ("name.mkv" joins "name.par2" and
// also "name.mkv.par2"; the longer base wins). Sets in the order their first file came.
std::vector<NamedSet> GroupIntoSets(const std::vector<std::string>& names);

}  // namespace gw
