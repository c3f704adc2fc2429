/*
 * Forwards each View call to the shown view and copies the parts the control server reads into
 * mutex-guarded fields, so readers on other threads never touch the shown view.
 */
#include "app/published_view.h"

#include <algorithm>

namespace gw {

void PublishedView::Keep(std::string line) {
    MutexLock lock(mutex_);
    log_.push_back({++lastLine_, std::move(line)});
    if (log_.size() > kKeptLogLines) log_.pop_front();
}

void PublishedView::AppendLine(int listBox, const std::string& line) {
    if (listBox == kStatusLog) Keep(line);
    shown_.AppendLine(listBox, line);
}

// A message box has nobody to read it in a service: its text goes to the log as well.
void PublishedView::ShowMessage(const std::string& text, const std::string& caption) {
    Keep(caption + ": " + text);
    shown_.ShowMessage(text, caption);
}

void PublishedView::SetWorkerFile(int slot, const std::string& fileName) {
    {
        MutexLock lock(mutex_);
        control::WorkerView& worker = workers_[static_cast<std::size_t>(slot)];
        worker = {slot, fileName, 0};
    }
    shown_.SetWorkerFile(slot, fileName);
}

void PublishedView::SetWorkerProgress(int slot, int position) {
    {
        MutexLock lock(mutex_);
        workers_[static_cast<std::size_t>(slot)].progress = std::clamp(position, 0, kProgressRange);
    }
    shown_.SetWorkerProgress(slot, position);
}

void PublishedView::SetRate(std::uint32_t maximum, std::uint32_t bitsPerSecond) {
    {
        MutexLock lock(mutex_);
        // Example: 8000 bits a second is kept as 1000 bytes.
        bytesPerSecond_ = bitsPerSecond / 8;
    }
    shown_.SetRate(maximum, bitsPerSecond);
}

std::vector<control::WorkerView> PublishedView::Workers() const {
    MutexLock lock(mutex_);
    std::vector<control::WorkerView> workers(workers_.begin(), workers_.end());
    // Each slot is set from its index, so rows that were never set still report their own slot.
    for (int slot = 0; slot < kWorkerRows; ++slot)
        workers[static_cast<std::size_t>(slot)].slot = slot;
    return workers;
}

std::uint64_t PublishedView::BytesPerSecond() const {
    MutexLock lock(mutex_);
    return bytesPerSecond_;
}

std::vector<control::LogLine> PublishedView::LogLines(std::uint64_t after,
                                                      std::size_t count) const {
    MutexLock lock(mutex_);
    const auto first =
        std::find_if(log_.begin(), log_.end(),
                     [after](const control::LogLine& line) { return line.number > after; });
    const auto available = static_cast<std::size_t>(log_.end() - first);
    return {first + static_cast<std::ptrdiff_t>(available - std::min(available, count)),
            log_.end()};
}

}  // namespace gw
