// The queue of NZB jobs in the main window, below its controls: a table with a row per job (Name,
// Size, Done, Missing, Time left, Status, Stage) and the buttons that steer the selected job,
// which the table's context menu offers too. Each button is enabled only where it can act: Pause
// for a job queued or downloading, Resume for a paused one, Move up and Move down away from the
// ends. The status of a job paused as hopeless, its reason, and the stage of its set after the
// download ("repairing 45%", "failed: ..." with its reason) can be longer than their columns:
// they are cut short at their end there, and shown whole as the cell's tool tip.
//
// GUI thread only. The selection follows its job when the rows move.
#pragma once

#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/application.h"
#include "app/nzb_job_rows.h"

namespace gw {

class NzbQueuePanel : public QWidget {
  public:
    enum Column { kName, kSize, kDone, kMissing, kTimeLeft, kStatus, kStage, kColumnCount };
    static constexpr int kVisibleRows = 7;

    using Steer = std::function<void(std::int64_t job, NzbStep step)>;

    // `width` is the window's, `side` the margin at either side of the table.
    NzbQueuePanel(QWidget* parent, int width, int side, Steer steer);

    void Show(const std::vector<NzbJobRow>& rows);

    QTableWidget* table() const { return table_; }
    QPushButton* button(NzbStep step) const { return buttons_[static_cast<size_t>(step)]; }
    std::optional<std::int64_t> SelectedJob() const;

  private:
    void SetCell(int row, Column column, const QString& text);
    void UpdateButtons();
    void OpenContextMenu(const QPoint& at);
    bool CanAct(NzbStep step) const;

    Steer steer_;
    QTableWidget* table_;
    std::array<QPushButton*, 5> buttons_{};
    std::vector<NzbJobRow> rows_;
};

}  // namespace gw
