/*
 * Takes one downloaded set through repair and unpacking. SetProcessing sorts the set's files into
 * those at hand and held recovery volumes. Run chooses between repair and a count of missing
 * articles; Repair tries the quick CRC check, then asks for held volumes or runs par2. Unpack
 * extracts each archive with the password candidates and removes what is no longer needed. Repair
 * updates names_ and leftovers_ and Unpack reads them, while StageReport carries each stage to the
 * hook and ToolRun marks toolRunning around each tool.
 */
#include "postproc/set_processing.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "postproc/archive_tool.h"
#include "postproc/par2_index.h"
#include "postproc/par2_tool.h"
#include "postproc/repair_set.h"
#include "postproc/set_check.h"
#include "postproc/set_cleanup.h"
#include "postproc/set_passwords.h"

namespace gw {
namespace fs = std::filesystem;
namespace {

// A name that IsSafeSetFileName refuses is never joined to the directory, and the error_code form
// turns a failed stat into false.
bool Exists(const std::string& directory, const std::string& name) {
    std::error_code error;
    return IsSafeSetFileName(name) && fs::is_regular_file(fs::path(directory) / name, error);
}

// The damaged originals par2 kept beside a file it repaired: "name.1", or "name.2" when that was
// taken by an earlier try, and so on; none that is itself a file of the set.
std::vector<std::string> BackupsOf(const std::string& directory, const std::string& name,
                                   const std::vector<std::string>& setNames) {
    constexpr int kMostBackups = 99;
    std::vector<std::string> backups;
    // Probes name.1, name.2 and so on, stopping at the first gap, so with name.1 and name.3
    // present only name.1 is returned.
    for (int number = 1; number <= kMostBackups; ++number) {
        std::string backup = name + "." + std::to_string(number);
        if (!Exists(directory, backup)) break;
        // A set file that happens to be called like a backup, e.g. "data.1", belongs to the set
        // and is kept off this list.
        if (std::find(setNames.begin(), setNames.end(), backup) == setNames.end()) {
            backups.push_back(std::move(backup));
        }
    }
    return backups;
}

// Hands each stage on to the hook; a failure's text starts with "failed: ".
class StageReport {
  public:
    explicit StageReport(const SetProcessingHooks& hooks) : hooks_(hooks) {}
    // Does nothing when no stage hook is set.
    void operator()(SetStage stage, const std::string& text) {
        if (hooks_.stage) hooks_.stage(stage, text);
    }
    SetEnding Failed(const std::string& reason) {
        (*this)(SetStage::kFailed, "failed: " + reason);
        return SetEnding::kFailed;
    }

  private:
    const SetProcessingHooks& hooks_;
};

// Marks `running` for the length of a tool's run.
class ToolRun {
  public:
    // The destructor clears the flag even when the tool call throws, because each ToolRun lives in
    // its own block around that call.
    explicit ToolRun(std::atomic<bool>& running) : running_(running) { running_.store(true); }
    ~ToolRun() { running_.store(false); }
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

  private:
    std::atomic<bool>& running_;
};

class SetProcessing {
  public:
    SetProcessing(const NzbSet& set, const PostProcessSettings& settings,
                  const SetProcessingHooks& hooks, const std::atomic<bool>& stop,
                  std::atomic<bool>& toolRunning)
        : set_(set), settings_(settings), hooks_(hooks), report_(hooks), stop_(stop),
          toolRunning_(toolRunning) {
        // Held files are remembered with their index for Release and add to heldBlocks_. Other
        // files join names_ when complete or already on disk, and only complete PAR volumes add to
        // fetchedBlocks_.
        for (const NzbSetFile& file : set.files) {
            if (file.held) {
                held_.push_back({file.name, file.kind.blocks});
                heldIndex_[file.name] = file.index;
                heldBlocks_ += file.kind.blocks;
            } else if (file.complete || Exists(set.directory, file.name)) {
                names_.push_back(file.name);
                if (file.complete && file.kind.role == NzbFileRole::kParVolume) {
                    fetchedBlocks_ += file.kind.blocks;
                }
            }
        }
    }

    SetEnding Run() {
        // With any PAR2 index or volume the set goes to Repair; without one, a missing article
        // fails the set, and a whole set goes straight to Unpack.
        const RepairSet repair = ClassifySet(names_);
        if (!repair.indexes.empty() || !repair.volumes.empty()) {
            report_(SetStage::kVerifying, "verifying");
            // A value from Repair ends the run; nullopt means the files are whole and unpacking
            // follows.
            if (const std::optional<SetEnding> ending = Repair(repair)) return *ending;
        } else if (const uint64_t missing = MissingArticles(); missing > 0) {
            return report_.Failed(std::to_string(missing) +
                                  " articles missing and no PAR2 file to repair them");
        }
        return Unpack();
    }

  private:
    // The ending when the set ends here; none when it goes on to be unpacked.
    std::optional<SetEnding> Repair(const RepairSet& repair) {
        // Without a .par2 index, the first volume is read in its place and handed to par2.
        const std::string indexName =
            repair.indexes.empty() ? repair.volumes.front().name : repair.indexes.front();
        const Par2IndexResult index = ReadPar2Index(PathOf(indexName));
        // When the article CRCs match the index, par2 is skipped unless fullVerify is set; an
        // index that cannot be read always leads to par2.
        if (index && !settings_.fullVerify && QuickCheckPasses(*index, set_.files)) {
            return std::nullopt;
        }
        // Enough volumes before par2 runs spare it a second verification.
        if (index) {
            const uint64_t damaged = DamagedSlices(*index, set_.files);
            // Example: 30 damaged slices with 10 blocks fetched need 20 more, and the set waits
            // when the held volumes hold at least 20 and Release succeeds; the subtraction only
            // runs once damaged exceeds fetchedBlocks_.
            if (damaged > fetchedBlocks_ && damaged - fetchedBlocks_ <= heldBlocks_ &&
                Release(damaged - fetchedBlocks_)) {
                return SetEnding::kAwaitingVolumes;
            }
        }
        Par2Result result;
        {
            // The block scope clears toolRunning as soon as par2 returns, before its result is
            // handled.
            ToolRun run(toolRunning_);
            result = Par2Repair(set_.directory, indexName, ExtraFiles(repair, index),
                                [this](Par2Stage stage, int percent) {
                                    // Only the repairing phase is reported; par2's verify progress
                                    // is not passed on.
                                    if (stage == Par2Stage::kRepairing) {
                                        report_(SetStage::kRepairing,
                                                "repairing " + std::to_string(percent) + "%");
                                    }
                                },
                                stop_);
        }
        switch (result.outcome) {
            case Par2Outcome::kAllCorrect:
            case Par2Outcome::kRepaired:
                for (const Par2Misnamed& renamed : result.misnamed) {
                    // A file par2 found under another name now exists as its target, so it is
                    // renamed in names_ for Unpack's classification.
                    std::replace(names_.begin(), names_.end(), renamed.foundAs, renamed.target);
                }
                // The repair made the target whole from the copy's blocks and the volumes'.
                for (const Par2Misnamed& copy : result.damagedCopies) {
                    // The damaged copy leaves names_ and waits in leftovers_ for removal; the
                    // target is added only once, even when several copies name it.
                    std::erase(names_, copy.foundAs);
                    if (std::find(names_.begin(), names_.end(), copy.target) == names_.end()) {
                        names_.push_back(copy.target);
                    }
                    leftovers_.push_back(copy.foundAs);
                }
                return std::nullopt;
            case Par2Outcome::kStopped:
                return SetEnding::kStopped;
            case Par2Outcome::kNotRepairable: {
                // With no count from par2, needed is 0 and the set fails. E.g. 12 needed with 8
                // held reports 4 more; min stops the subtraction from wrapping when the blocks are
                // held but Release failed.
                const uint64_t needed = result.blocksNeeded.value_or(0);
                if (needed > 0 && needed <= heldBlocks_ && Release(needed)) {
                    return SetEnding::kAwaitingVolumes;
                }
                return report_.Failed("Repair failed: " +
                                      std::to_string(needed - std::min(needed, heldBlocks_)) +
                                      " more recovery blocks needed");
            }
            case Par2Outcome::kNotInstalled:
                // par2's own message is shown as it is, without the "Repair failed" prefix.
                return report_.Failed(result.message);
            default:
                return report_.Failed("Repair failed: " + result.message);
        }
    }

    // Asks for the fewest held volumes that bring `blocks`.
    bool Release(uint64_t blocks) {
        // Without the hook nothing can be released, so the caller goes on to par2 or to failure.
        if (!hooks_.releaseVolumes) return false;
        const VolumeChoice choice = FewestVolumes(held_, blocks);
        // An empty choice is taken as no way to cover blocks.
        if (choice.volumes.empty()) return false;
        std::vector<uint32_t> indexes;
        // releaseVolumes expects indexes within the set's files, not names.
        for (const Par2Volume& volume : choice.volumes) indexes.push_back(heldIndex_[volume.name]);
        report_(SetStage::kFetchingBlocks,
                "fetching " + std::to_string(choice.blocks) + " recovery blocks");
        return hooks_.releaseVolumes(indexes);
    }

    // The set's files the index does not name (par2 looks for misnamed ones among them), and the
    // damaged originals an earlier, stopped repair kept.
    std::vector<std::string> ExtraFiles(const RepairSet& repair,
                                        const Par2IndexResult& index) const {
        std::vector<std::string> indexed;
        if (index) {
            for (const Par2File& file : index->files) indexed.push_back(file.name);
        }
        std::vector<std::string> extras;
        for (const std::string& name : repair.dataFiles) {
            if (std::find(indexed.begin(), indexed.end(), name) == indexed.end()) {
                extras.push_back(name);
            }
        }
        // From here on, backups are looked for beside both the indexed names and the unindexed
        // data files; the find keeps a backup reached twice from being added twice.
        indexed.insert(indexed.end(), repair.dataFiles.begin(), repair.dataFiles.end());
        for (const std::string& name : indexed) {
            // names_ is passed so that a set file that only looks like a backup is not handed to
            // par2 as one.
            for (std::string& backup : BackupsOf(set_.directory, name, names_)) {
                if (std::find(extras.begin(), extras.end(), backup) == extras.end()) {
                    extras.push_back(std::move(backup));
                }
            }
        }
        return extras;
    }

    SetEnding Unpack() {
        // Classified again from names_, since Repair may have renamed entries or dropped damaged
        // copies.
        const RepairSet repair = ClassifySet(names_);
        // The removal list gathers leftovers, PAR2 indexes and volumes, par2's backups of the data
        // files, and later each archive's volumes as the unpacker reports them.
        std::vector<std::string> remove = leftovers_;
        for (const std::string& name : repair.indexes) remove.push_back(name);
        for (const Par2Volume& volume : repair.volumes) remove.push_back(volume.name);
        for (const std::string& name : repair.dataFiles) {
            const std::vector<std::string> backups = BackupsOf(set_.directory, name, names_);
            remove.insert(remove.end(), backups.begin(), backups.end());
        }
        if (!repair.archives.empty()) {
            report_(SetStage::kUnpacking, "unpacking");
            // The same candidates serve every archive of the set.
            const std::vector<std::string> passwords = PasswordCandidates(
                {set_.password, set_.source, settings_.passwordFile});
            // With an unpack directory, each set goes into its own subdirectory named after the
            // set.
            const std::string target = settings_.unpackDirectory.empty()
                                           ? set_.directory
                                           : (fs::path(settings_.unpackDirectory) / set_.name)
                                                 .string();
            for (const std::string& archive : repair.archives) {
                UnpackResult result;
                {
                    ToolRun run(toolRunning_);
                    result = UnpackArchive({set_.directory, archive, target, passwords}, stop_);
                }
                // A stop or a failure on any archive returns at once, so nothing is removed, not
                // even for archives already unpacked.
                if (result.outcome == UnpackOutcome::kStopped) return SetEnding::kStopped;
                if (result.outcome != UnpackOutcome::kUnpacked) {
                    return report_.Failed(result.message);
                }
                remove.insert(remove.end(), result.volumes.begin(), result.volumes.end());
            }
        }
        // The returned list of failed removals is not used; the set ends as done either way.
        if (!settings_.keepSetFiles) RemoveSetFiles(set_.directory, remove);
        report_(SetStage::kDone, "done");
        return SetEnding::kDone;
    }

    uint64_t MissingArticles() const {
        uint64_t missing = 0;
        for (const NzbSetFile& file : set_.files) {
            // Adds both gaps and articles flagged missing, e.g. 2 gaps and 3 flagged articles give
            // 5.
            missing += file.gaps + static_cast<uint64_t>(std::count(
                                       file.articleMissing.begin(), file.articleMissing.end(), true));
        }
        return missing;
    }

    std::string PathOf(const std::string& name) const {
        return (fs::path(set_.directory) / name).string();
    }

    const NzbSet& set_;
    const PostProcessSettings& settings_;
    const SetProcessingHooks& hooks_;
    StageReport report_;
    const std::atomic<bool>& stop_;
    std::atomic<bool>& toolRunning_;
    std::vector<std::string> names_;      // of the files at hand
    std::vector<std::string> leftovers_;  // damaged copies of files the repair made whole
    std::vector<Par2Volume> held_;
    // Name of each held volume mapped to its index among the set's files.
    std::map<std::string, uint32_t> heldIndex_;
    // The blocks of all held volumes together, the most any release could bring.
    uint64_t heldBlocks_ = 0;
    // Blocks of complete PAR volumes already downloaded, which par2 uses without a release.
    uint64_t fetchedBlocks_ = 0;
};

}  // namespace

SetEnding ProcessSet(const NzbSet& set, const PostProcessSettings& settings,
                     const SetProcessingHooks& hooks, const std::atomic<bool>& stop,
                     std::atomic<bool>& toolRunning) {
    // The SetProcessing object lives only for this call, so its references to the arguments never
    // outlive them.
    return SetProcessing(set, settings, hooks, stop, toolRunning).Run();
}

}  // namespace gw
