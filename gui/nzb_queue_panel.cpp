/*
 * Builds and refreshes the NZB queue table and the step buttons under it. The constructor lays out
 * the label, then the table with fixed columns measured from sample texts, then one button per
 * kStepButtons entry. Show rewrites every cell from the given rows and keeps each job's id in its
 * Name cell's UserRole data, so SelectedJob can map the selection back to a job. Enabling buttons
 * and menu actions goes through CanAct, which reads rows_, the copy kept by the last Show. A
 * chosen step is only handed to the steer callback with the job id and is never carried out here.
 */
#include "gui/nzb_queue_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace gw {
namespace {

// One entry drives a button, a context-menu action and the enabling in UpdateButtons, so all three
// show the same steps in the same order.
struct StepButton {
    NzbStep step;
    const char* text;
};
constexpr StepButton kStepButtons[] = {
    {NzbStep::kPause, "Pause"},        {NzbStep::kResume, "Resume"}, {NzbStep::kMoveUp, "Move up"},
    {NzbStep::kMoveDown, "Move down"}, {NzbStep::kDelete, "Delete"},
};

// Indexed by Column, so the order must follow the enum; kWidest below is indexed the same way.
constexpr const char* kHeaders[NzbQueuePanel::kColumnCount] = {
    "Name", "Size", "Done", "Missing", "Time left", "Status", "Stage"};
// The widest text of each column but Name, which takes the width left. A longer stage, a
// failure's reason, shows whole in its tool tip.
constexpr const char* kWidest[NzbQueuePanel::kColumnCount] = {
    nullptr, "1024 MB", "100%", "Missing", "10:00:00", "Downloading", "repairing 100%"};
// Added to the measured text width of a column, while kRowPadding is added to the font's height
// for each row.
constexpr int kCellPadding = 10;
constexpr int kRowPadding = 6;

}  // namespace

NzbQueuePanel::NzbQueuePanel(QWidget* parent, int width, int side, Steer steer)
    : QWidget(parent), steer_(std::move(steer)), table_(new QTableWidget(0, kColumnCount, this)) {
    auto* layout = new QVBoxLayout(this);
    // There is no top margin, so the label sits right under the controls above; the sides and
    // bottom get `side`.
    layout->setContentsMargins(side, 0, side, side);
    layout->addWidget(new QLabel("NZB Queue:", this));
    layout->addWidget(table_);

    for (int column = 0; column < kColumnCount; ++column) {
        table_->setHorizontalHeaderItem(column, new QTableWidgetItem(kHeaders[column]));
    }
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    QHeaderView* header = table_->horizontalHeader();
    header->setHighlightSections(false);
    // Every column is fixed first, then Name alone is set to stretch, so it takes whatever width
    // the fixed columns leave.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(kName, QHeaderView::Stretch);
    const QFontMetrics metrics(table_->font());
    // Starts at kSize, so Name's nullptr entry in kWidest is never measured.
    for (int column = kSize; column < kColumnCount; ++column) {
        // The wider of sample and header wins: for Missing both are "Missing", while for Done
        // "100%" may be narrower than the header "Done".
        const int text = std::max(metrics.horizontalAdvance(kWidest[column]),
                                  metrics.horizontalAdvance(kHeaders[column]));
        table_->setColumnWidth(column, text + kCellPadding);
    }
    table_->verticalHeader()->setDefaultSectionSize(metrics.height() + kRowPadding);
    // The header plus kVisibleRows rows plus the frame on both sides: the table never grows with
    // the queue, and more rows scroll.
    table_->setFixedHeight(header->sizeHint().height() +
                           kVisibleRows * table_->verticalHeader()->defaultSectionSize() +
                           2 * table_->frameWidth());
    QObject::connect(table_, &QTableWidget::itemSelectionChanged, [this] { UpdateButtons(); });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table_, &QWidget::customContextMenuRequested,
                     [this](const QPoint& at) { OpenContextMenu(at); });

    auto* row = new QHBoxLayout;
    for (const StepButton& each : kStepButtons) {
        auto* button = new QPushButton(each.text, this);
        // The step is copied into the lambda, and the selection is read at click time; a click
        // with nothing selected does nothing.
        QObject::connect(button, &QPushButton::clicked, [this, step = each.step] {
            if (const std::optional<std::int64_t> job = SelectedJob()) steer_(*job, step);
        });
        // Indexed by the step's numeric value, as button() reads it back.
        buttons_[static_cast<size_t>(each.step)] = button;
        row->addWidget(button);
    }
    row->addStretch();
    layout->addLayout(row);
    setFixedWidth(width);
    // With no rows and no selection, CanAct is false for every step, so all buttons start
    // disabled.
    UpdateButtons();
}

// Items are made on first use, and the right alignment for number columns is set only then; rows
// reused by later calls keep it.
void NzbQueuePanel::SetCell(int row, Column column, const QString& text) {
    QTableWidgetItem* item = table_->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        if (column != kName && column != kStatus && column != kStage) {
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        table_->setItem(row, column, item);
    }
    // An unchanged cell is left alone, so a refresh with the same rows does not touch the items.
    if (item->text() != text) item->setText(text);
}

void NzbQueuePanel::Show(const std::vector<NzbJobRow>& rows) {
    // Read before setRowCount and the rewrites below, which can move another job into the selected
    // row.
    const std::optional<std::int64_t> selected = SelectedJob();
    rows_ = rows;
    table_->setRowCount(static_cast<int>(rows_.size()));
    int selectedRow = -1;
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        const NzbJobStatus& job = rows_[static_cast<size_t>(row)].status;
        SetCell(row, kName, QString::fromStdString(job.name));
        SetCell(row, kSize, QString::fromStdString(SizeText(job.totalBytes)));
        SetCell(row, kDone, QString::number(job.PercentDone()) + "%");
        SetCell(row, kMissing, QString::number(job.missingArticles));
        SetCell(row, kTimeLeft,
                QString::fromStdString(TimeLeftText(rows_[static_cast<size_t>(row)].timeLeft)));
        const QString status = QString::fromStdString(NzbJobStatusText(job));
        SetCell(row, kStatus, status);
        // A reused item may hold an earlier job's tool tip, so it is cleared when the job is not
        // hopeless.
        table_->item(row, kStatus)->setToolTip(job.hopeless ? status : QString());
        const QString stage = QString::fromStdString(job.stageText);
        SetCell(row, kStage, stage);
        table_->item(row, kStage)->setToolTip(stage);
        QTableWidgetItem* name = table_->item(row, kName);
        // SelectedJob reads this id back to find which job a selected row is.
        name->setData(Qt::UserRole, static_cast<qint64>(job.id));
        name->setToolTip(QString::fromStdString(job.directory));
        if (selected == job.id) selectedRow = row;
    }
    // The selection stays with its job, wherever the job moved.
    if (selectedRow < 0) {
        table_->clearSelection();
    } else if (table_->currentRow() != selectedRow || !SelectedJob()) {
        table_->selectRow(selectedRow);
    }
    // The states in rows_ may have changed even when the selection did not.
    UpdateButtons();
}

std::optional<std::int64_t> NzbQueuePanel::SelectedJob() const {
    const QList<QTableWidgetItem*> items = table_->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    // The first selected item's row is used, and with single row selection it is the only one; the
    // Name cell of that row holds the id.
    const QTableWidgetItem* name = table_->item(items.front()->row(), kName);
    if (name == nullptr) return std::nullopt;
    return name->data(Qt::UserRole).toLongLong();
}

bool NzbQueuePanel::CanAct(NzbStep step) const {
    const QList<QTableWidgetItem*> items = table_->selectedItems();
    if (items.isEmpty()) return false;
    const int row = items.front()->row();
    // Keeps a row index that rows_ does not cover from reading past its end.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    const NzbJobState state = rows_[static_cast<size_t>(row)].status.state;
    switch (step) {
        case NzbStep::kPause:
            return state == NzbJobState::kQueued || state == NzbJobState::kDownloading;
        case NzbStep::kResume:
            return state == NzbJobState::kPaused;
        case NzbStep::kMoveUp:
            // Move up needs a row above, and Move down a row below.
            return row > 0;
        case NzbStep::kMoveDown:
            return row + 1 < static_cast<int>(rows_.size());
        case NzbStep::kDelete:
            return true;
    }
    // Reached only for a step value that no case above names.
    return false;
}

void NzbQueuePanel::UpdateButtons() {
    for (const StepButton& each : kStepButtons) button(each.step)->setEnabled(CanAct(each.step));
}

void NzbQueuePanel::OpenContextMenu(const QPoint& at) {
    // rowAt gives -1 below the last row, so a click on empty space opens no menu.
    const int row = table_->rowAt(at.y());
    if (row < 0) return;
    // The row under the cursor is selected first, so the menu's enabling and its target are that
    // row's job.
    table_->selectRow(row);
    const std::optional<std::int64_t> job = SelectedJob();
    if (!job) return;
    QMenu menu(this);
    for (const StepButton& each : kStepButtons) {
        QAction* action = menu.addAction(each.text);
        action->setEnabled(CanAct(each.step));
        QObject::connect(action, &QAction::triggered,
                         [this, step = each.step, id = *job] { steer_(id, step); });
    }
    // The position arrives in the viewport's coordinates, so it is mapped from the viewport, not
    // the table.
    menu.exec(table_->viewport()->mapToGlobal(at));
}

}  // namespace gw
