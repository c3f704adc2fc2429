// A View that remembers what it was told, for tests of the application logic. One thread.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/view.h"

namespace gw::test {

// Nothing is drawn. Each call only fills the public fields below, which tests read directly.
class RecordingView : public View {
  public:
    void AppendLine(int listBox, const std::string& line) override {
        std::deque<std::string>& lines = lists[listBox];
        lines.push_back(line);
        // lists holds at most kMaxListLines per list box and drops the oldest line first.
        // everLogged is never trimmed.
        if (lines.size() > static_cast<size_t>(kMaxListLines)) lines.pop_front();
        everLogged[listBox].push_back(line);
    }
    // Only the visible list is cleared; everLogged still holds the lines, so Logged keeps finding
    // them.
    void ClearList(int listBox) override { lists[listBox].clear(); }
    void SetWorkerFile(int slot, const std::string& fileName) override {
        workerFiles[slot] = fileName;
        // An empty name clears the slot without being recorded, so filesShown lists only files
        // actually shown, in order.
        if (!fileName.empty()) filesShown.push_back(fileName);
    }
    void SetWorkerProgress(int slot, int position) override { workerProgress[slot] = position; }
    void SetRecordsRange(std::uint32_t maximum) override { recordsMaximum = maximum; }
    void SetRecordsValue(std::uint32_t value) override { recordsValue = value; }
    void SetRate(std::uint32_t maximum, std::uint32_t bitsPerSecond) override {
        rateMaximum = maximum;
        rate = bitsPerSecond;
    }
    void SetBytesDecoded(std::uint32_t value) override { bytes = value; }
    void SetTitle(const std::string& text) override { title = text; }
    void SetStartText(const std::string& text) override { startText = text; }
    void ShowThreadCount(std::uint32_t count) override {
        // Each count is inserted at the front, so threadCounts[0] is the newest.
        threadCounts.insert(threadCounts.begin(), std::to_string(count));
    }
    void SetMenuCheck(int command, bool checked) override { checks[command] = checked; }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        messages.emplace_back(text, caption);
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        questions.emplace_back(text, caption);
        // Every question gets the same reply, set beforehand through answer.
        return answer;
    }
    void OpenDialog(const std::string& name) override { dialogs.push_back(name); }
    // Each call replaces the rows, so nzbRows holds only the last set shown.
    void ShowNzbJobs(const std::vector<NzbJobRow>& rows) override { nzbRows = rows; }

    // Every line a list box was ever given, in order.
    bool Logged(int listBox, const std::string& line) const {
        // A list box that was never written to has no entry and gives false. Otherwise every line
        // ever given is searched in order.
        auto found = everLogged.find(listBox);
        if (found == everLogged.end()) return false;
        for (const std::string& each : found->second) {
            if (each == line) return true;
        }
        return false;
    }

    // These maps are filled through operator[], so reading an unused list box creates an empty
    // entry.
    std::map<int, std::deque<std::string>> lists;
    std::map<int, std::vector<std::string>> everLogged;
    std::map<int, std::string> workerFiles;
    std::map<int, int> workerProgress;
    std::vector<std::string> filesShown;
    std::uint32_t recordsMaximum = 0;
    std::uint32_t recordsValue = 0;
    std::uint32_t rateMaximum = 0;
    std::uint32_t rate = 0;
    std::uint32_t bytes = 0;
    std::string title;
    std::string startText;
    std::vector<std::string> threadCounts;
    std::map<int, bool> checks;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::pair<std::string, std::string>> questions;  // text and caption, as asked
    bool answer = false;                                         // to every question
    std::vector<std::string> dialogs;
    std::vector<NzbJobRow> nzbRows;  // as last shown
};

}  // namespace gw::test
