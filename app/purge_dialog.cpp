/*
 * Runs a cache purge on its own thread while a dialog cycles a progress bar, and ends the dialog
 * once the thread has set its done flag.
 */
#include "app/purge_dialog.h"

#include "app/dialog_tables.h"
#include "dupes/records_cache.h"

namespace gw {

PurgeTask::PurgeTask(std::string cacheFile, std::uint32_t ageDays)
    : thread_([this, file = std::move(cacheFile), ageDays] {
          // failure_ is written before done_ is set, and Failure() joins the thread before reading
          // it.
          failure_ = PurgeCache(file, ageDays);
          done_.store(true);
      }) {}

PurgeTask::~PurgeTask() {
    Wait();
}

void PurgeTask::Wait() {
    if (thread_.joinable()) thread_.join();
}

const std::string& PurgeTask::Failure() {
    Wait();
    return failure_;
}

void PurgeDialog::Open(DialogControls& controls) {
    controls_ = &controls;
    controls.SetProgressRange(purge_ids::kProgress, 0, kProgressMaximum);
    ticks_ = 0;
}

void PurgeDialog::Tick() {
    if (task_.done()) return controls_->End(0);
    controls_->SetProgress(purge_ids::kProgress, ticks_);
    // Wraps from kProgressMaximum back to 0.
    ticks_ = ticks_ >= kProgressMaximum ? 0 : ticks_ + 1;
}

}  // namespace gw
