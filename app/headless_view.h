// The View of the headless front end: status lines as plain lines on standard output, messages
// on standard error, and one compact progress line for the six workers and the NZB job being
// downloaded, redrawn in place when standard output is a terminal and written as plain lines
// (a file started, a file ended) when it is not.
//
// One thread (the headless runner's).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "app/view.h"

namespace gw {

class HeadlessView : public View {
  public:
    // With `stamped`, every line starts with the local time, "2026-12-17 16:05:03 ", as a log
    // that a service manager keeps wants it.
    HeadlessView(std::FILE* out, std::FILE* err, bool terminal, bool stamped = false);

    void AppendLine(int listBox, const std::string& line) override;
    void ClearList(int) override {}
    void SetWorkerFile(int slot, const std::string& fileName) override;
    void SetWorkerProgress(int slot, int position) override;
    void SetRecordsRange(std::uint32_t) override {}
    void SetRecordsValue(std::uint32_t) override {}
    void SetRate(std::uint32_t maximum, std::uint32_t bitsPerSecond) override;
    void SetBytesDecoded(std::uint32_t bytes) override { bytes_ = bytes; }
    void SetTitle(const std::string&) override {}
    void SetStartText(const std::string&) override {}
    void ShowThreadCount(std::uint32_t) override {}
    void SetMenuCheck(int, bool) override {}
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void OpenDialog(const std::string& name) override;
    void ShowNzbJobs(const std::vector<NzbJobRow>& rows) override;

    // Ends the progress line, so what follows starts on a line of its own.
    // The closing line; with backup servers configured, also how many articles came from them.
    void Finish(std::optional<std::uint32_t> backupArticles);

  private:
    struct Worker {
        std::string file;
        int position = 0;
    };
    void ClearProgressLine();
    void DrawProgressLine();
    std::string Stamp() const;

    std::FILE* out_;
    std::FILE* err_;
    bool terminal_;
    bool stamped_;
    bool progressShown_ = false;
    std::array<Worker, kWorkerRows> workers_{};
    std::uint32_t bytes_ = 0;
    std::uint32_t rate_ = 0;
    std::string nzbJob_;  // the first NZB job downloading, with its percentage; empty for none
};

}  // namespace gw
