/*
 * Checks the functions that sort posted file names into repair sets and pick recovery volumes,
 * with no files or tools involved. ClassifySet splits one set's names into a base name, index
 * files, volumes with their block counts, the first file of each archive and a count of data
 * files. GroupIntoSets groups a posted list by base name. FewestVolumes picks volumes that cover a
 * block shortfall. Each test runs a table of cases through one function.
 */
#include "postproc/repair_set.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace gw::test {
namespace {

using Names = std::vector<std::string>;

// These helpers reduce volumes to one field each, so EXPECT_EQ compares plain vectors and prints
// them on failure.
Names VolumeNames(const std::vector<Par2Volume>& volumes) {
    Names names;
    for (const Par2Volume& volume : volumes) names.push_back(volume.name);
    return names;
}

std::vector<uint32_t> VolumeBlocks(const std::vector<Par2Volume>& volumes) {
    std::vector<uint32_t> blocks;
    for (const Par2Volume& volume : volumes) blocks.push_back(volume.blocks);
    return blocks;
}

TEST(RepairSet, SortsTheFilesOfASet) {
    // dataFiles is a count: in the first case the two rar parts and the nfo are data and the three
    // par2 files are not, giving 3.
    const struct {
        Names names;
        std::string base;
        Names indexes;
        std::vector<uint32_t> volumeBlocks;
        Names archives;
        size_t dataFiles;
    } cases[] = {
        {{"Show.par2", "Show.vol00+01.par2", "Show.vol01+02.PAR2", "Show.part02.rar",
          "Show.part01.rar", "Show.nfo"},
         "Show",
         {"Show.par2"},
         {1, 2},
         {"Show.part01.rar"},
         3},
        {{"a.r00", "a.rar", "a.r01"}, "a", {}, {}, {"a.rar"}, 3},
        {{"a.r01", "a.r00", "a.r02"}, "a", {}, {}, {"a.r00"}, 3},
        {{"b.7z.002", "b.7z.001", "b.vol0+8.par2"}, "b", {}, {8}, {"b.7z.001"}, 2},
        {{"c.z01", "c.zip"}, "c", {}, {}, {"c.zip"}, 2},
        {{"d.7z", "e.PART1.RAR", "e.part2.rar", "f.part001.rar"},
         "d",
         {},
         {},
         {"d.7z", "e.PART1.RAR", "f.part001.rar"},
         4},
        {{"g.mkv.001", "g.mkv.002", "g.rar.nfo"}, "g.mkv", {}, {}, {}, 3},
        {{"h.vol03+04.par2", "h.vol07+08.par2"}, "h", {}, {4, 8}, {}, 0},
        {{}, "", {}, {}, {}, 0},
    };
    // Extensions match without regard to case, and an archive is named by its first part: .rar
    // before .r00, .r00 when there is no .rar, then .001 and .zip. Numbered .mkv parts count as no
    // archive.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.names));
        const RepairSet set = ClassifySet(c.names);
        EXPECT_EQ(set.base, c.base);
        EXPECT_EQ(set.indexes, c.indexes);
        EXPECT_EQ(VolumeBlocks(set.volumes), c.volumeBlocks);
        EXPECT_EQ(set.archives, c.archives);
        EXPECT_EQ(set.dataFiles.size(), c.dataFiles);
    }
}

TEST(RepairSet, GroupsPostedFilesIntoSetsByBaseName) {
    const Names posted = {"name.par2",
                          "other.part01.rar",
                          "name.vol03+04.par2",
                          "name.part01.rar",
                          "name.7z.001",
                          "Name.nfo",
                          "other.part02.rar",
                          "movie.mkv",
                          "movie.mkv.par2",
                          "movie.mkv.vol0+1.par2",
                          "name.sub.par2",
                          "name.sub.srt",
                          "lone.txt"};
    const std::vector<std::pair<std::string, Names>> expected = {
        {"name", {"name.par2", "name.vol03+04.par2", "name.part01.rar", "name.7z.001", "Name.nfo"}},
        {"other", {"other.part01.rar", "other.part02.rar"}},
        {"movie.mkv", {"movie.mkv", "movie.mkv.par2", "movie.mkv.vol0+1.par2"}},
        {"name.sub", {"name.sub.par2", "name.sub.srt"}},
        {"lone", {"lone.txt"}},
    };
    // Grouping ignores case, so Name.nfo joins name, while longer bases such as name.sub and
    // movie.mkv form sets of their own; sets come in the order their first name was posted.
    const std::vector<NamedSet> sets = GroupIntoSets(posted);
    ASSERT_EQ(sets.size(), expected.size());
    for (size_t i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(sets[i].base, expected[i].first);
        EXPECT_EQ(sets[i].names, expected[i].second) << sets[i].base;
    }
}

// Names each volume by its first block and count, as par2 does: {1, 2, 4} gives s.vol0+1, s.vol1+2
// and s.vol3+4.
std::vector<Par2Volume> VolumesOf(const std::vector<uint32_t>& blocks) {
    std::vector<Par2Volume> volumes;
    uint32_t first = 0;
    for (const uint32_t count : blocks) {
        volumes.push_back(
            {"s.vol" + std::to_string(first) + "+" + std::to_string(count) + ".par2", count});
        first += count;
    }
    return volumes;
}

// Shortfall 17: no single volume reaches it, the two-volume sums that do run from 1+16 to 8+16,
// and the smallest, 17, is chosen. Shortfall 32 is above the 31 blocks on offer, so nothing is
// chosen and 1 block stays missing.
TEST(RepairSet, FetchesTheFewestVolumesThenTheFewestBlocks) {
    const std::vector<uint32_t> doubling = {1, 2, 4, 8, 16};
    const struct {
        std::vector<uint32_t> volumes;
        uint64_t shortfall;
        std::vector<uint32_t> chosen;
        uint64_t missing;
    } cases[] = {
        {doubling, 0, {}, 0},
        {doubling, 3, {4}, 0},
        {doubling, 5, {8}, 0},
        {doubling, 17, {1, 16}, 0},
        {doubling, 31, {1, 2, 4, 8, 16}, 0},
        {doubling, 32, {}, 1},
        {{5, 4, 4}, 8, {4, 4}, 0},  // the two largest would bring 9
        {{3, 0, 3, 3}, 7, {3, 3, 3}, 0},
        {{}, 2, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.volumes) + " for " + std::to_string(c.shortfall));
        const VolumeChoice choice = FewestVolumes(VolumesOf(c.volumes), c.shortfall);
        EXPECT_EQ(VolumeBlocks(choice.volumes), c.chosen);
        uint64_t blocks = 0;
        for (const uint32_t count : c.chosen) blocks += count;
        EXPECT_EQ(choice.blocks, blocks);
        EXPECT_EQ(choice.missingBlocks, c.missing);
    }
    // The chosen volume keeps its name: the 4-block volume starts after 1+2 blocks, hence
    // s.vol3+4.
    const VolumeChoice named = FewestVolumes(VolumesOf(doubling), 3);
    EXPECT_EQ(VolumeNames(named.volumes), Names{"s.vol3+4.par2"});

    // Too many sums for the exact table: still the fewest files.
    const VolumeChoice large =
        FewestVolumes(VolumesOf(std::vector<uint32_t>(100, 65535)), 1'000'000);
    // 1,000,000 / 65535 is about 15.26, so 16 volumes are the fewest that can cover it.
    EXPECT_EQ(large.volumes.size(), 16u);
    EXPECT_EQ(large.blocks, 16u * 65535);
}

}  // namespace
}  // namespace gw::test
