// The records-cache purge at Exit, off the GUI thread: PurgeTask runs PurgeCache on a thread of
// its own; the "PURGE" dialog shows a moving progress bar until it has finished, then closes.
//
// GUI thread; the task's thread touches nothing but the cache files and its own failure text.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "app/dialog_controls.h"

namespace gw {

class PurgeTask {
  public:
    PurgeTask(std::string cacheFile, std::uint32_t ageDays);
    ~PurgeTask();  // waits for the purge
    PurgeTask(const PurgeTask&) = delete;
    PurgeTask& operator=(const PurgeTask&) = delete;

    bool done() const { return done_.load(); }
    void Wait();
    // Waits for the purge: empty when it was done, otherwise the sentence that says why the
    // cache was left as it was.
    const std::string& Failure();

  private:
    std::atomic<bool> done_{false};
    std::string failure_;  // written by the task's thread before it ends
    std::thread thread_;
};

class PurgeDialog : public DialogLogic {
  public:
    static constexpr int kProgressMaximum = 100;

    explicit PurgeDialog(PurgeTask& task) : task_(task) {}
    void Open(DialogControls& controls) override;
    void Command(int) override {}  // no buttons; it closes by itself
    void Tick() override;

  private:
    PurgeTask& task_;
    DialogControls* controls_ = nullptr;
    int ticks_ = 0;
};

}  // namespace gw
