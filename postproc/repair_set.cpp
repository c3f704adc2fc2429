#include "postproc/repair_set.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "nzb/nzb_repair_outlook.h"
#include "platform/ascii_case.h"

namespace gw {
namespace {

constexpr std::string_view kPar2Extension = ".PAR2";
constexpr std::string_view kVolume = ".VOL";
constexpr std::string_view kPart = ".PART";
constexpr std::string_view kSevenZip = ".7Z";

// The choice of volumes keeps a count per sum of blocks and a bit per volume and sum; above
// these bounds (4 MiB of counts, 8 MiB of bits) it takes the largest volumes first instead,
// which still gives the fewest files. Real sets stay far below.
constexpr uint64_t kMostChoiceSums = uint64_t{1} << 20;
constexpr uint64_t kMostChoiceBits = uint64_t{64} << 20;

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of a run of digits, none above a billion (no volume is numbered so high).
std::optional<uint32_t> NumberOf(std::string_view digits) {
    if (!AllDigits(digits)) return std::nullopt;
    uint64_t value = 0;
    for (const char digit : digits) {
        value = value * 10 + static_cast<uint64_t>(digit - '0');
        if (value > 1'000'000'000) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// An upper-cased name cut at its last dot: "NAME.PART01" and "RAR".
struct SplitName {
    std::string_view stem;
    std::string_view extension;
};

SplitName Split(std::string_view upper) {
    const size_t dot = upper.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {upper, {}};
    return {upper.substr(0, dot), upper.substr(dot + 1)};
}

// The number of "NAME.PARTNN", none for any other stem.
std::optional<uint32_t> PartNumber(std::string_view stem) {
    const size_t part = stem.rfind(kPart);
    if (part == std::string_view::npos) return std::nullopt;
    return NumberOf(stem.substr(part + kPart.size()));
}

// The old-style RAR volume "NAME.RNN" (the second after "NAME.RAR").
bool IsOldRarVolume(const SplitName& split) {
    return split.extension.size() == 3 && split.extension[0] == 'R' &&
           AllDigits(split.extension.substr(1));
}

// Whether an archive file (as NzbFileKindOf says) starts its archive; "NAME.RNN" is decided
// with the rest of the set.
bool StartsArchive(const SplitName& split) {
    if (split.extension == "RAR") return PartNumber(split.stem).value_or(1) == 1;
    if (split.extension == "7Z" || split.extension == "ZIP") return true;
    if (split.stem.ends_with(kSevenZip)) return NumberOf(split.extension) == 1;
    return false;
}

// Upper-cased names of the "NAME.RNN" volumes that start their archive: the lowest of each
// stem, where the set has no "NAME.RAR".
std::set<std::string> FirstOldRarVolumes(const std::vector<std::string>& names) {
    std::set<std::string> rarStems;
    std::map<std::string, std::pair<uint32_t, std::string>> lowest;  // by stem
    for (const std::string& name : names) {
        const std::string upper = UpperCased(name);
        const SplitName split = Split(upper);
        if (split.extension == "RAR") rarStems.emplace(split.stem);
        if (!IsOldRarVolume(split)) continue;
        const uint32_t number = *NumberOf(split.extension.substr(1));
        auto [entry, added] = lowest.try_emplace(std::string(split.stem), number, upper);
        if (!added && number < entry->second.first) entry->second = {number, upper};
    }
    std::set<std::string> first;
    for (const auto& [stem, volume] : lowest) {
        if (!rarStems.contains(stem)) first.insert(volume.second);
    }
    return first;
}

bool IsPar2(const std::string& name) {
    return NzbFileKindOf(name).IsPar2();
}

// Fewest files, then fewest blocks: exact sums of blocks up to the shortfall plus the largest
// volume (a choice with more could spare a file), each with the fewest volumes that reach it.
std::vector<size_t> ExactChoice(const std::vector<Par2Volume>& volumes, uint64_t shortfall,
                                uint64_t sums) {
    constexpr uint32_t kUnreached = UINT32_MAX;
    std::vector<uint32_t> fewest(sums, kUnreached);
    std::vector<std::vector<bool>> improved(volumes.size(), std::vector<bool>(sums));
    fewest[0] = 0;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const uint64_t blocks = volumes[i].blocks;
        for (uint64_t sum = sums - 1; sum >= blocks; --sum) {
            const uint32_t before = fewest[sum - blocks];
            if (before != kUnreached && before + 1 < fewest[sum]) {
                fewest[sum] = before + 1;
                improved[i][sum] = true;
            }
        }
    }
    uint64_t best = sums;
    for (uint64_t sum = shortfall; sum < sums; ++sum) {
        if (fewest[sum] != kUnreached && (best == sums || fewest[sum] < fewest[best])) best = sum;
    }
    std::vector<size_t> chosen;
    for (size_t i = volumes.size(); i-- > 0 && best > 0;) {
        if (improved[i][best]) {
            chosen.push_back(i);
            best -= volumes[i].blocks;
        }
    }
    return chosen;
}

std::vector<size_t> LargestFirst(const std::vector<Par2Volume>& volumes, uint64_t shortfall) {
    std::vector<size_t> chosen;
    uint64_t blocks = 0;
    for (size_t i = volumes.size(); i-- > 0 && blocks < shortfall;) {
        chosen.push_back(i);
        blocks += volumes[i].blocks;
    }
    return chosen;
}

}  // namespace

RepairSet ClassifySet(const std::vector<std::string>& names) {
    RepairSet set;
    const std::set<std::string> firstOldRar = FirstOldRarVolumes(names);
    for (const std::string& name : names) {
        const NzbFileKind kind = NzbFileKindOf(name);
        if (kind.role == NzbFileRole::kParIndex) {
            set.indexes.push_back(name);
            continue;
        }
        if (kind.role == NzbFileRole::kParVolume) {
            set.volumes.push_back({name, kind.blocks});
            continue;
        }
        set.dataFiles.push_back(name);
        const std::string upper = UpperCased(name);
        if (kind.role == NzbFileRole::kArchive &&
            (StartsArchive(Split(upper)) || firstOldRar.contains(upper))) {
            set.archives.push_back(name);
        }
    }
    if (!set.indexes.empty()) {
        set.base = SetBaseName(set.indexes.front());
    } else if (!set.volumes.empty()) {
        set.base = SetBaseName(set.volumes.front().name);
    } else if (!set.archives.empty()) {
        set.base = SetBaseName(set.archives.front());
    } else if (!set.dataFiles.empty()) {
        set.base = SetBaseName(set.dataFiles.front());
    }
    return set;
}

VolumeChoice FewestVolumes(const std::vector<Par2Volume>& volumes, uint64_t shortfall) {
    std::vector<Par2Volume> useful;
    uint64_t total = 0;
    for (const Par2Volume& volume : volumes) {
        if (volume.blocks == 0) continue;
        useful.push_back(volume);
        total += volume.blocks;
    }
    VolumeChoice choice;
    if (shortfall == 0) return choice;
    if (total < shortfall) {
        choice.missingBlocks = shortfall - total;
        return choice;
    }
    std::sort(useful.begin(), useful.end(), [](const Par2Volume& a, const Par2Volume& b) {
        return a.blocks != b.blocks ? a.blocks < b.blocks : a.name < b.name;
    });
    const uint64_t sums = shortfall + useful.back().blocks;
    const bool exact = sums <= kMostChoiceSums && sums * useful.size() <= kMostChoiceBits;
    const std::vector<size_t> chosen =
        exact ? ExactChoice(useful, shortfall, sums) : LargestFirst(useful, shortfall);
    for (auto i = chosen.rbegin(); i != chosen.rend(); ++i) {
        choice.volumes.push_back(useful[*i]);
        choice.blocks += useful[*i].blocks;
    }
    return choice;
}

std::string SetBaseName(std::string_view name) {
    name = NzbListedName(name);
    const std::string upper = UpperCased(name);
    const NzbFileKind kind = NzbFileKindOf(name);
    if (kind.IsPar2()) {
        std::string_view stem =
            std::string_view(upper).substr(0, upper.size() - kPar2Extension.size());
        if (kind.role == NzbFileRole::kParVolume) stem = stem.substr(0, stem.rfind(kVolume));
        return std::string(name.substr(0, stem.size()));
    }
    const SplitName split = Split(upper);
    std::string_view stem = split.stem;
    if (kind.role == NzbFileRole::kArchive) {
        if (split.extension == "RAR" && PartNumber(stem)) stem = stem.substr(0, stem.rfind(kPart));
        if (AllDigits(split.extension) && stem.ends_with(kSevenZip)) {
            stem.remove_suffix(kSevenZip.size());
        }
    }
    return std::string(name.substr(0, stem.size()));
}

std::vector<NamedSet> GroupIntoSets(const std::vector<std::string>& names) {
    std::map<std::string, std::string> par2Bases;  // upper-cased base to the base
    for (const std::string& name : names) {
        if (IsPar2(name)) {
            const std::string base = SetBaseName(name);
            par2Bases.try_emplace(UpperCased(base), base);
        }
    }
    std::vector<NamedSet> sets;
    std::map<std::string, size_t> setOfKey;
    for (const std::string& name : names) {
        std::string base = SetBaseName(name);
        if (!IsPar2(name)) {
            const std::string upper = UpperCased(name);
            size_t longest = 0;
            for (const auto& [key, par2Base] : par2Bases) {
                const bool extends =
                    upper == key || (upper.starts_with(key) && upper[key.size()] == '.');
                if (extends && key.size() >= longest) {
                    longest = key.size();
                    base = par2Base;
                }
            }
        }
        const auto [entry, added] = setOfKey.try_emplace(UpperCased(base), sets.size());
        if (added) sets.push_back({base, {}});
        sets[entry->second].names.push_back(name);
    }
    return sets;
}

}  // namespace gw
