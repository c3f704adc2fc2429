/*
 * Gives each job stage the lowercase name that the JSON API shows in a job's "stage" field.
 */
#include "control/control_backend.h"

namespace gw::control {

const char* JobStageName(JobStage stage) {
    switch (stage) {
        case JobStage::kQueued:
            return "queued";
        case JobStage::kDownloading:
            return "downloading";
        case JobStage::kPaused:
            return "paused";
        case JobStage::kVerifying:
            return "verifying";
        case JobStage::kRepairing:
            return "repairing";
        case JobStage::kUnpacking:
            return "unpacking";
        case JobStage::kDone:
            return "done";
        case JobStage::kFailed:
            return "failed";
    }
    // Reached only for a value outside the listed stages, which is then shown as queued.
    return "queued";
}

}  // namespace gw::control
