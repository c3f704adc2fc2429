// One downloaded set from its check to its end: the quick check of the articles' CRCs against
// the PAR2 index, else par2's repair (which verifies first), with the recovery volumes the
// damage needs asked for beforehand or when par2 says it lacks blocks; then the unpacking of
// its archives and the removal of what is no longer needed.
//
// Runs on the caller's thread; the hooks are called on it too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nzb/nzb_queue.h"

namespace gw {

struct PostProcessSettings {
    bool fullVerify = false;      // run par2 even when the articles' CRCs match the index
    bool keepSetFiles = false;    // keep the archives and PAR2 files after success
    std::string unpackDirectory;  // empty: each set's own directory
    std::string passwordFile;     // one password per line, tried after the NZB's own
};

struct SetProcessingHooks {
    // Every stage, and each new percent of the repair: "verifying", "repairing 45%".
    std::function<void(SetStage stage, const std::string& text)> stage;
    // Lets the download fetch these held volumes (indexes among the set's files); false when it
    // could not. Null when the set has no held volumes.
    std::function<bool(const std::vector<uint32_t>& indexes)> releaseVolumes;
};

enum class SetEnding {
    kDone,
    kFailed,
    kAwaitingVolumes,  // the set goes on once the released volumes are downloaded
    kStopped,          // by the stop flag: to be done again
};

// `toolRunning` is set while par2 or an unpacker runs.
SetEnding ProcessSet(const NzbSet& set, const PostProcessSettings& settings,
                     const SetProcessingHooks& hooks, const std::atomic<bool>& stop,
                     std::atomic<bool>& toolRunning);

}  // namespace gw
