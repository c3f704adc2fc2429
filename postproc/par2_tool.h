// Verifying and repairing a downloaded set with the par2 program (par2cmdline, Debian package
// par2), run as a child process in the set's directory; its outcome is read from its output.
// Misnamed data files are passed as extra files: par2 finds their blocks, and a repair gives
// them the names in the index.
//
// No state is shared between calls: the functions may run on a thread of their own, and `stop`
// may be set from another thread (or from onProgress) to end a run promptly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gw {

// par2's exit statuses (par2cmdline 0.8.1).
enum class Par2ExitStatus : int {
    kSuccess = 0,
    kRepairPossible = 1,
    kRepairNotPossible = 2,
    kInvalidArguments = 3,
    kInsufficientCriticalData = 4,
    kRepairFailed = 5,
    kFileIoError = 6,
    kLogicError = 7,
    kMemoryError = 8,
};

enum class Par2Outcome {
    kAllCorrect,        // nothing to repair
    kRepairPossible,    // verify: the set is damaged, and its recovery blocks suffice
    kRepaired,          // repair: the set is whole again
    kNotRepairable,     // blocksNeeded more recovery blocks are needed
    kNotInstalled,      // par2 is not in PATH; message says so
    kToolFailed,        // par2 failed: message holds its last lines, or how it ended
    kUnexpectedOutput,  // par2's status and its words do not match any known outcome
    kStopped,           // the stop flag ended the run
};

// A data file par2 found under another name: `foundAs` holds the blocks of `target`. After a
// repair, the file has its target name.
struct Par2Misnamed {
    std::string foundAs;
    std::string target;

    bool operator==(const Par2Misnamed&) const = default;
};

struct Par2Result {
    Par2Outcome outcome = Par2Outcome::kToolFailed;
    std::optional<int> exitStatus;
    std::string message;
    std::vector<Par2Misnamed> misnamed;
    // Files under other names that hold only some of a target's blocks: after a repair, the
    // target is whole and these are left over.
    std::vector<Par2Misnamed> damagedCopies;
    // What par2 said about the blocks, when it said it.
    std::optional<uint32_t> dataBlocksAvailable;
    std::optional<uint32_t> dataBlocksTotal;
    std::optional<uint32_t> recoveryBlocksAvailable;
    std::optional<uint32_t> blocksNeeded;  // "You need N more recovery blocks"
};

enum class Par2Stage { kVerifying, kRepairing };

// Whole percents of the stage, each reported once as it is reached.
using Par2ProgressHandler = std::function<void(Par2Stage stage, int percent)>;

inline constexpr const char* kPar2NotInstalled = "par2 is not installed (Debian package par2)";

// `par2 v`: checks the set of `indexFile` (a name in `directory`, as are the extra files).
Par2Result Par2Verify(const std::string& directory, const std::string& indexFile,
                      const std::vector<std::string>& extraFiles,
                      const Par2ProgressHandler& onProgress, const std::atomic<bool>& stop);

// `par2 r`: repairs the set when its blocks suffice; damaged originals are kept as name.1.
Par2Result Par2Repair(const std::string& directory, const std::string& indexFile,
                      const std::vector<std::string>& extraFiles,
                      const Par2ProgressHandler& onProgress, const std::atomic<bool>& stop);

}  // namespace gw
