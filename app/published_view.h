// A View that passes every call on to the front end's own view and keeps, for other threads,
// what the control server shows of it: the six worker rows, the data rate and the status log's
// last lines, numbered from 1 over the life of the process.
//
// The View calls come on the GUI thread; the readers are the control server's threads, any
// number at once.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/view.h"
#include "control/control_backend.h"
#include "platform/thread_annotations.h"

namespace gw {

class PublishedView : public View {
  public:
    // The status-log lines kept for the control server.
    static constexpr std::size_t kKeptLogLines = 500;

    explicit PublishedView(View& shown) : shown_(shown) {}

    void AppendLine(int listBox, const std::string& line) override;
    void ClearList(int listBox) override { shown_.ClearList(listBox); }
    void SetWorkerFile(int slot, const std::string& fileName) override;
    void SetWorkerProgress(int slot, int position) override;
    void SetRecordsRange(std::uint32_t maximum) override { shown_.SetRecordsRange(maximum); }
    void SetRecordsValue(std::uint32_t value) override { shown_.SetRecordsValue(value); }
    void SetRate(std::uint32_t maximum, std::uint32_t bitsPerSecond) override;
    void SetBytesDecoded(std::uint32_t bytes) override { shown_.SetBytesDecoded(bytes); }
    void SetTitle(const std::string& title) override { shown_.SetTitle(title); }
    void SetStartText(const std::string& text) override { shown_.SetStartText(text); }
    void ShowThreadCount(std::uint32_t count) override { shown_.ShowThreadCount(count); }
    void SetMenuCheck(int command, bool checked) override { shown_.SetMenuCheck(command, checked); }
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        return shown_.AskYesNo(text, caption);
    }
    void OpenDialog(const std::string& name) override { shown_.OpenDialog(name); }
    void RunDialog(const DialogSpec& spec, DialogLogic& logic) override {
        shown_.RunDialog(spec, logic);
    }
    void ShowNzbJobs(const std::vector<NzbJobRow>& rows) override { shown_.ShowNzbJobs(rows); }
    std::vector<std::string> ChooseNzbFiles() override { return shown_.ChooseNzbFiles(); }

    // Any thread.
    std::vector<control::WorkerView> Workers() const;
    std::uint64_t BytesPerSecond() const;
    std::vector<control::LogLine> LogLines(std::uint64_t after, std::size_t count) const;

  private:
    void Keep(std::string line);

    View& shown_;
    mutable Mutex mutex_;
    std::array<control::WorkerView, kWorkerRows> workers_ GUARDED_BY(mutex_){};
    std::uint64_t bytesPerSecond_ GUARDED_BY(mutex_) = 0;
    std::deque<control::LogLine> log_ GUARDED_BY(mutex_);
    std::uint64_t lastLine_ GUARDED_BY(mutex_) = 0;
};

}  // namespace gw
