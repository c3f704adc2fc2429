// Where a downloaded set stands after its download: checked, repaired, unpacked. Kept with the
// job, so that a check, repair or unpack cut short by the end of the process is done again at
// the next start.
#pragma once

#include <cstdint>

namespace gw {

// Stored as numbers: append new stages at the end.
enum class SetStage : uint8_t {
    kNone,            // still downloading, or not a set the post-processing looks at
    kWaiting,         // downloaded; its turn comes
    kVerifying,
    kFetchingBlocks,  // recovery volumes released to the download
    kRepairing,
    kUnpacking,
    kDone,
    kFailed,
};

// Between the end of the download and done or failed.
inline bool SetStagePending(SetStage stage) {
    return stage != SetStage::kNone && stage != SetStage::kDone && stage != SetStage::kFailed;
}

}  // namespace gw
