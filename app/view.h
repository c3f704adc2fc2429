// What the application logic asks of a front end: the Qt main window implements it, and so does
// the headless front end that prints to the terminal. Every call is made on the front end's own
// (GUI) thread; the engine's threads never call a View, they leave their updates on the
// StatusBoard, which the front end's timer drains into the View.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/nzb_job_rows.h"
#include "engine/engine.h"

namespace gw {

struct DialogSpec;
class DialogLogic;

// The list boxes of the main window, by control id.
inline constexpr int kFileList = 108;
inline constexpr int kStatusLog = 110;
inline constexpr int kGroupBox = 115;
inline constexpr int kServerBox = 116;
inline constexpr int kThreadCountBox = 121;
inline constexpr int kMaxListLines = 100;

inline constexpr int kWorkerRows = kWorkerCount;
inline constexpr int kProgressRange = 1000;

class View {
  public:
    virtual ~View() = default;

    // Appends a line to one of the four list boxes, which keep their last kMaxListLines.
    virtual void AppendLine(int listBox, const std::string& line) = 0;
    virtual void ClearList(int listBox) = 0;
    // Worker row 0-5: the file being fetched (empty clears the row) and its progress, 0-1000.
    virtual void SetWorkerFile(int slot, const std::string& fileName) = 0;
    virtual void SetWorkerProgress(int slot, int position) = 0;
    // The Records gauge runs from 0 to maximum; a new range empties it.
    virtual void SetRecordsRange(std::uint32_t maximum) = 0;
    virtual void SetRecordsValue(std::uint32_t value) = 0;
    virtual void SetRate(std::uint32_t maximum, std::uint32_t bitsPerSecond) = 0;
    virtual void SetBytesDecoded(std::uint32_t bytes) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetStartText(const std::string& text) = 0;
    // The thread-count box shows the newest value on top.
    virtual void ShowThreadCount(std::uint32_t count) = 0;
    virtual void SetMenuCheck(int command, bool checked) = 0;
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // A question answered Yes or No, modally; No unless the user picks Yes. A front end that
    // cannot ask answers No.
    virtual bool AskYesNo(const std::string& /*text*/, const std::string& /*caption*/) {
        return false;
    }
    // A dialog of the Setup menu, by its template name ("SERVERS", "GROUPS"), shown modally;
    // the front end asks the Application for its logic.
    virtual void OpenDialog(const std::string& name) = 0;
    // Shows a dialog for the given logic modally and returns when it has ended. A front end
    // without a window shows nothing.
    virtual void RunDialog(const DialogSpec& /*spec*/, DialogLogic& /*logic*/) {}
    // The queue of NZB jobs, in queue order, as it stands at each refresh.
    virtual void ShowNzbJobs(const std::vector<NzbJobRow>& /*rows*/) {}
    // File > Open NZB...: the NZB files the user picked; none when cancelled, or without a window.
    virtual std::vector<std::string> ChooseNzbFiles() { return {}; }
};

}  // namespace gw
