/*
 * Implements the headless View. Status lines and messages are written whole after
 * ClearProgressLine erases any progress line. Worker files, positions, the rate and the NZB job
 * text are kept in members, and each change redraws the whole progress line from them, on a
 * terminal only. progressShown_ records whether a progress line is on the screen, so the erase
 * sequence is written only when one is.
 */
#include "app/headless_view.h"

#include <algorithm>
#include <ctime>

namespace gw {
namespace {

constexpr int kBarWidth = 10;
constexpr size_t kShownNameLength = 16;
// Converts bits per second to KB/s: 819,200 bits/s shows as 100 KB/s, and the integer division
// drops any fraction.
constexpr std::uint32_t kBitsPerKilobyte = 8 * 1024;
// A carriage return followed by the ANSI erase-to-end-of-line sequence.
constexpr const char* kEraseLine = "\r\033[K";

const char* Prefix(int listBox) {
    switch (listBox) {
        case kServerBox:
            return "Server: ";
        case kGroupBox:
            return "Group: ";
        default:
            return "";
    }
}

}  // namespace

HeadlessView::HeadlessView(std::FILE* out, std::FILE* err, bool terminal, bool stamped)
    : out_(out), err_(err), terminal_(terminal), stamped_(stamped) {}

std::string HeadlessView::Stamp() const {
    // Without stamped_, and also when localtime_r or strftime fails, the line is written with no
    // time.
    if (!stamped_) return {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32];
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local) == 0) {
        return {};
    }
    return text;
}

void HeadlessView::ClearProgressLine() {
    if (!progressShown_) return;
    std::fputs(kEraseLine, out_);
    progressShown_ = false;
}

void HeadlessView::DrawProgressLine() {
    if (!terminal_) return;
    std::string line;
    for (int slot = 0; slot < kWorkerRows; ++slot) {
        const Worker& worker = workers_[static_cast<size_t>(slot)];
        if (worker.file.empty()) continue;
        // Integer division rounds down, so a worker halfway through kProgressRange fills 5 of the
        // 10 cells.
        const int filled = worker.position * kBarWidth / kProgressRange;
        // Slot numbers are shown starting at 1, names are cut to 16 characters, and empty slots
        // were skipped above.
        line += "[" + std::to_string(slot + 1) + " " + worker.file.substr(0, kShownNameLength) +
                " " + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] ";
    }
    line += nzbJob_;
    line += std::to_string(rate_ / kBitsPerKilobyte) + " KB/s";
    ClearProgressLine();
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    progressShown_ = true;
}

void HeadlessView::AppendLine(int listBox, const std::string& line) {
    ClearProgressLine();
    std::fprintf(out_, "%s%s%s\n", Stamp().c_str(), Prefix(listBox), line.c_str());
    DrawProgressLine();
}

void HeadlessView::SetWorkerFile(int slot, const std::string& fileName) {
    Worker& worker = workers_[static_cast<size_t>(slot)];
    // With no progress line, each file's start and end are written as lines of their own. The end
    // line reads worker.file before it is overwritten below.
    if (!terminal_) {
        if (!fileName.empty()) {
            std::fprintf(out_, "%sworker %d: %s\n", Stamp().c_str(), slot + 1, fileName.c_str());
        }
        if (fileName.empty() && !worker.file.empty()) {
            std::fprintf(out_, "%sworker %d: %s ended\n", Stamp().c_str(), slot + 1,
                         worker.file.c_str());
        }
    }
    // A new file, or none, starts again at position 0.
    worker = {fileName, 0};
    DrawProgressLine();
}

void HeadlessView::SetWorkerProgress(int slot, int position) {
    workers_[static_cast<size_t>(slot)].position = std::clamp(position, 0, kProgressRange);
    DrawProgressLine();
}

// The maximum is ignored because there is no gauge to scale.
void HeadlessView::SetRate(std::uint32_t, std::uint32_t bitsPerSecond) {
    rate_ = bitsPerSecond;
    DrawProgressLine();
}

void HeadlessView::ShowMessage(const std::string& text, const std::string& caption) {
    ClearProgressLine();
    // Messages go to standard error, and the progress line is not drawn again until the next
    // update.
    std::fprintf(err_, "%s%s: %s\n", Stamp().c_str(), caption.c_str(), text.c_str());
}

void HeadlessView::OpenDialog(const std::string& name) {
    ClearProgressLine();
    std::fprintf(err_, "gleanwire: the %s dialog needs the desktop window\n", name.c_str());
}

void HeadlessView::ShowNzbJobs(const std::vector<NzbJobRow>& rows) {
    // Only the first job in the downloading state is shown.
    const auto downloading = std::find_if(rows.begin(), rows.end(), [](const NzbJobRow& row) {
        return row.status.state == NzbJobState::kDownloading;
    });
    std::string shown;
    if (downloading != rows.end()) {
        shown = "NZB " + downloading->status.name.substr(0, kShownNameLength) + " " +
                std::to_string(downloading->status.PercentDone()) + "% ";
    }
    // Unchanged text causes no redraw.
    if (shown == nzbJob_) return;
    nzbJob_ = std::move(shown);
    DrawProgressLine();
}

void HeadlessView::Finish(std::optional<std::uint32_t> backupArticles) {
    ClearProgressLine();
    // The backup count appears only when BackupArticles found an enabled backup server.
    if (backupArticles) {
        std::fprintf(out_, "%u bytes decoded, %u articles from backup servers\n", bytes_,
                     *backupArticles);
    } else {
        std::fprintf(out_, "%u bytes decoded\n", bytes_);
    }
    std::fflush(out_);
}

}  // namespace gw
