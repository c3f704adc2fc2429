/*
 * Each setter records its change under one mutex and marks it as changed. DrainInto copies those
 * changes and clears the marks under the lock, then replays them into the View after releasing it.
 * All four lists draw on one shared arrival counter, so sorting the drained copy restores the
 * order in which lines were appended across lists. Worker progress and the Records value skip the
 * mutex through atomics. Wake pairs a condition variable for WaitForWake with an optional handler
 * that it calls outside the lock.
 */
#include "app/status_board.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/shown_text.h"

namespace gw {
namespace {

// Slots run from 0 to kWorkerRows-1; every method here that takes a slot checks this before
// indexing rows_ or lastProgress_.
bool ValidSlot(int slot) {
    return slot >= 0 && slot < kWorkerRows;
}

}  // namespace

// Takes no lock itself; its one caller here holds mutex_. It returns null for any id other than
// the four boxes, so AppendLine drops lines meant for an unknown box.
StatusBoard::Lines* StatusBoard::Find(int listBox) {
    for (Lines& lines : lines_) {
        if (lines.listBox == listBox) return &lines;
    }
    return nullptr;
}

void StatusBoard::SayIfFailed(const AppResult<void>& result) {
    if (!result) AppendLine(kStatusLog, result.error().text);
}

void StatusBoard::AppendLine(int listBox, std::string line) {
    std::lock_guard lock(mutex_);
    Lines* lines = Find(listBox);
    if (lines == nullptr) return;
    // The number comes from one counter shared by all lists, so DrainInto can merge them back into
    // arrival order. Once a list holds more than kMaxListLines (100), each new line pushes out its
    // oldest pending one.
    lines->pending.emplace_back(nextLine_++, std::move(line));
    if (lines->pending.size() > static_cast<size_t>(kMaxListLines)) lines->pending.pop_front();
}

void StatusBoard::SetWorkerFile(int slot, std::string fileName) {
    if (!ValidSlot(slot)) return;
    std::lock_guard lock(mutex_);
    Row& row = rows_[static_cast<size_t>(slot)];
    // An empty name marks the row idle. Progress and its atomic mirror both go back to 0, so a
    // following SetWorkerProgress(0) is skipped as unchanged while any other position goes
    // through.
    row.busy = !fileName.empty();
    row.file = std::move(fileName);
    row.fileChanged = true;
    row.progress = 0;
    row.progressChanged = true;
    lastProgress_[static_cast<size_t>(slot)].store(0, std::memory_order_relaxed);
}

void StatusBoard::SetWorkerProgress(int slot, int position) {
    if (!ValidSlot(slot)) return;
    // Workers report every few lines, all six at once: only a new position takes the lock.
    if (lastProgress_[static_cast<size_t>(slot)].exchange(position, std::memory_order_relaxed) ==
        position)
        return;
    // Reached only for a position that differs from the last report: 250 after 250 returns early,
    // but 251 after 250 gets here.
    std::lock_guard lock(mutex_);
    Row& row = rows_[static_cast<size_t>(slot)];
    row.progress = position;
    row.progressChanged = true;
}

void StatusBoard::SetRecordsRange(std::uint32_t maximum) {
    std::lock_guard lock(mutex_);
    recordsMaximum_ = maximum;
    rangeChanged_ = true;
    // Clears the pending flag, so a value set before this call and not yet drained is not shown
    // against the new maximum.
    recordsValue_.store(0, std::memory_order_relaxed);
    recordsValueChanged_.store(false, std::memory_order_relaxed);
}

void StatusBoard::SetRecordsValue(std::uint32_t value) {
    // The release store of the flag after the value pairs with DrainInto's acquire exchange, so a
    // drain that sees the flag also sees this value or a later one.
    recordsValue_.store(value, std::memory_order_relaxed);
    recordsValueChanged_.store(true, std::memory_order_release);
}

void StatusBoard::SetTitle(std::string title) {
    std::lock_guard lock(mutex_);
    title_ = {std::move(title), true};
}

void StatusBoard::SetStartText(std::string text) {
    std::lock_guard lock(mutex_);
    startText_ = {std::move(text), true};
}

void StatusBoard::PostCommand(int command) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
    }
    Wake();
}

void StatusBoard::Wake() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
        // The handler is copied under the lock and called after it, so it may call back into the
        // board without deadlocking, and a concurrent SetWakeHandler does not replace the handler
        // mid-call.
        handler = wakeHandler_;
    }
    wake_.notify_all();
    if (handler) handler();
}

void StatusBoard::SetWakeHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    wakeHandler_ = std::move(handler);
}

bool StatusBoard::WaitForWake(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // The predicate makes a Wake that came before this call count at once. The exchange clears
    // woken_, so each Wake ends one wait, and a timeout with no wake returns false.
    wake_.wait_for(lock, bound, [this] { return woken_; });
    return std::exchange(woken_, false);
}

bool StatusBoard::WorkerBusy(int slot) const {
    if (!ValidSlot(slot)) return false;
    std::lock_guard lock(mutex_);
    return rows_[static_cast<size_t>(slot)].busy;
}

std::vector<int> StatusBoard::DrainInto(View& view) {
    // Taken under the lock, shown after it: the engine's threads never wait for the View.
    std::array<Lines, 4> lines;
    std::array<Row, kWorkerRows> rows;
    ChangedText title;
    ChangedText startText;
    std::optional<std::uint32_t> range;
    std::vector<int> commands;
    {
        std::lock_guard lock(mutex_);
        // Under the lock, pending lines are cleared and change flags reset. The range is taken
        // only when it changed, the title and start text keep their text with the flag cleared,
        // and commands are swapped out.
        lines = lines_;
        for (Lines& each : lines_) each.pending.clear();
        rows = rows_;
        for (Row& row : rows_) row.fileChanged = row.progressChanged = false;
        if (std::exchange(rangeChanged_, false)) range = recordsMaximum_;
        title = std::exchange(title_, {title_.text, false});
        startText = std::exchange(startText_, {startText_.text, false});
        commands.swap(commands_);
    }
    std::vector<std::tuple<std::uint64_t, int, std::string>> ordered;
    for (Lines& each : lines) {
        for (auto& [number, line] : each.pending) {
            ordered.emplace_back(number, each.listBox, std::move(line));
        }
    }
    // Tuples sort by arrival number first, and the numbers are unique, so a file-list line
    // numbered 5 is shown before a log line numbered 7.
    std::sort(ordered.begin(), ordered.end());
    // Subjects, group and file names and replies come from servers: no control character of
    // theirs may reach a terminal or a list.
    for (const auto& [number, listBox, line] : ordered) view.AppendLine(listBox, ShownText(line));
    for (int slot = 0; slot < kWorkerRows; ++slot) {
        const Row& row = rows[static_cast<size_t>(slot)];
        if (row.fileChanged) view.SetWorkerFile(slot, ShownText(row.file));
        if (row.progressChanged) view.SetWorkerProgress(slot, row.progress);
    }
    if (range) view.SetRecordsRange(*range);
    // Read outside the mutex, so the records value may be newer than the rest of this drain.
    if (recordsValueChanged_.exchange(false, std::memory_order_acquire)) {
        view.SetRecordsValue(recordsValue_.load(std::memory_order_relaxed));
    }
    if (title.changed) view.SetTitle(ShownText(title.text));
    // The start text is the one text passed on without ShownText.
    if (startText.changed) view.SetStartText(startText.text);
    return commands;
}

}  // namespace gw
