// The hand-over between the engine's threads and the front end: the event handlers leave lines,
// worker-row changes, the Records gauge and posted commands here, from any thread, without ever
// waiting for the GUI; the front end's timer drains everything into its View on the GUI thread.
// Each list keeps only its newest kMaxListLines pending lines, so a flood of events costs
// bounded memory and one redraw per drain; lines reach the View in the order they arrived.
// Lines, worker files and the title reach the View with their control characters replaced
// (platform/shown_text.h): they carry text from servers.
// A front end can learn at once of a posted command or the end of a run: one without an event
// loop of its own sleeps in WaitForWake between drains, one with a loop installs a wake handler.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app_error.h"
#include "app/view.h"

namespace gw {

class StatusBoard {
  public:
    // Any thread.
    void AppendLine(int listBox, std::string line);
    // Says a failure in the status log; nothing for a success.
    void SayIfFailed(const AppResult<void>& result);
    void SetWorkerFile(int slot, std::string fileName);  // slots outside 0-5 are ignored
    void SetWorkerProgress(int slot, int position);
    void SetRecordsRange(std::uint32_t maximum);
    void SetRecordsValue(std::uint32_t value);
    void SetTitle(std::string title);
    void SetStartText(std::string text);
    void PostCommand(int command);  // also wakes, as Wake does
    // Ends a WaitForWake, or the next one, and calls the wake handler: the run has ended.
    void Wake();
    // GUI thread, before the first run: called on the waking thread at each wake; it must only
    // hand the news to the GUI thread, never wait for it.
    void SetWakeHandler(std::function<void()> handler);

    // Whether a worker row shows a file now.
    bool WorkerBusy(int slot) const;

    // GUI thread: shows everything left since the last drain and returns the posted commands.
    std::vector<int> DrainInto(View& view);
    // GUI thread: sleeps until a Wake (or a posted command) since the last wait, or for `bound`;
    // true when woken.
    bool WaitForWake(std::chrono::milliseconds bound);

  private:
    struct Row {
        std::string file;
        bool busy = false;
        bool fileChanged = false;
        int progress = 0;
        bool progressChanged = false;
    };
    struct ChangedText {
        std::string text;
        bool changed = false;
    };
    struct Lines {
        int listBox;
        std::deque<std::pair<std::uint64_t, std::string>> pending;  // arrival number, line
    };

    Lines* Find(int listBox);

    mutable std::mutex mutex_;
    // All below guarded by mutex_.
    std::array<Lines, 4> lines_{
        {{kStatusLog, {}}, {kGroupBox, {}}, {kServerBox, {}}, {kFileList, {}}}};
    std::array<Row, kWorkerRows> rows_{};
    bool rangeChanged_ = false;
    std::uint32_t recordsMaximum_ = 0;
    std::uint64_t nextLine_ = 0;  // arrival order across the lists
    ChangedText title_;
    ChangedText startText_;
    std::vector<int> commands_;
    bool woken_ = false;
    std::condition_variable wake_;  // woken_ set, under mutex_
    std::function<void()> wakeHandler_;

    // The position each worker last reported, so that an unchanged one skips the lock.
    std::array<std::atomic<int>, kWorkerRows> lastProgress_{};
    std::atomic<std::uint32_t> recordsValue_{0};
    std::atomic<bool> recordsValueChanged_{false};
};

}  // namespace gw
