/*
 * The desktop main window, which owns an Application and carries out its display calls on the
 * widgets built from the main dialog table. Control clicks, menu items, dropped NZB files and the
 * NZB panel all feed app_. Two timers drive Tick and RateTick, and a wake handler queues extra
 * ticks. The expected order is construction, show, then StartUp, which starts the timers. Closing
 * also runs through app_: the close box only asks it to finish, and OnTick closes the window once
 * Finished is true.
 */
#include "gui/main_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "app/dialog_tables.h"
#include "app/main_dialog.h"
#include "app/settings.h"
#include "gui/bar_gauge.h"
#include "gui/nzb_queue_panel.h"
#include "gui/table_dialog.h"

namespace gw {
namespace {

constexpr int kNzbQueueSide = 10;  // dialog units, as the controls' left edge

int GaugeValue(std::uint32_t value) {
    // Gauges take an int, so larger counts stop at INT_MAX instead of wrapping negative:
    // 3,000,000,000 shows as 2,147,483,647.
    return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX));
}

// The local NZB files among the dragged ones.
std::vector<std::string> NzbFilesOf(const QMimeData* data) {
    std::vector<std::string> files;
    for (const QUrl& url : data->urls()) {
        const std::string path = url.toLocalFile().toStdString();
        // A URL that is not local gives an empty path and fails the isLocalFile test.
        if (url.isLocalFile() && IsNzbFileName(path)) files.push_back(path);
    }
    return files;
}

}  // namespace

MainWindow::MainWindow(std::unique_ptr<CredentialStore> credentials)
    : app_(std::make_unique<Application>(*this, std::move(credentials))),
      menuBar_(new QMenuBar(this)),
      client_(new QWidget(this)),
      nzbPanel_(nullptr) {
    const DialogSpec& dialog = MainDialog();
    setWindowTitle(QString::fromUtf8(dialog.caption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Stacks the menu bar, the fixed-size dialog area and the NZB panel vertically with no gaps.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar_);
    layout->addWidget(client_);
    const DialogUnits units(font());
    client_->setFixedSize(ControlMap::ClientSize(dialog, units));
    // Its sides in line with the controls above it.
    const int side = units.ToPixels(kNzbQueueSide, 0, 0, 0).x();
    nzbPanel_ =
        new NzbQueuePanel(this, client_->width(), side,
                          [this](std::int64_t job, NzbStep step) { app_->SteerNzbJob(job, step); });
    layout->addWidget(nzbPanel_);
    setAcceptDrops(true);
    controls_.Build(client_, dialog, units, [this](int id) { OnCommand(id); });
    menu_.Build(menuBar_, MainMenu(), [this](int id) { OnCommand(id); });
    // The window takes its layout's size, so hiding the NZB panel shrinks it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (int slot = 0; slot < kWorkerRows; ++slot) {
        // Replaces the 0..100 range each progress bar was built with.
        controls_.SetProgressRange(kFirstSlotProgressId + slot, 0, kProgressRange);
    }
    // Their lines are formatted in columns.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int listBox : {kStatusLog, kFileList}) controls_.Find(listBox)->setFont(fixed);
    // Looked up and dereferenced directly, so the main table must contain both gauge ids.
    controls_.Gauge(kRecordsGaugeId)->setMaximum(kInitialRecordsMaximum);
    controls_.Gauge(kBpsGaugeId)->setMaximum(kInitialBpsGaugeMaximum);
    auto* scroll = static_cast<QScrollBar*>(controls_.Find(kThreadScrollId));
    // With the slider held in the middle of 0..2, both arrows always have room to step.
    scroll->setRange(0, 2);
    scroll->setValue(1);
    QObject::connect(scroll, &QScrollBar::actionTriggered, [this, scroll](int action) {
        // A single step up or down maps to a line code; every other action, such as a page step or
        // a drag, maps to kOther.
        if (action == QAbstractSlider::SliderSingleStepSub) app_->ThreadScroll(ScrollCode::kLineUp);
        if (action == QAbstractSlider::SliderSingleStepAdd)
            app_->ThreadScroll(ScrollCode::kLineDown);
        if (action != QAbstractSlider::SliderSingleStepSub &&
            action != QAbstractSlider::SliderSingleStepAdd) {
            app_->ThreadScroll(ScrollCode::kOther);
        }
        // The arrows only ever step once; the bar itself never moves.
        scroll->setSliderPosition(1);
    });
    QObject::connect(&tick_, &QTimer::timeout, [this] { OnTick(); });
    QObject::connect(&rate_, &QTimer::timeout, [this] { app_->RateTick(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::StartUp() {
    // A posted command or the end of a run is shown at once, not at the next tick.
    app_->board().SetWakeHandler([this] {
        // Queued, so OnTick runs later from the window's event loop rather than inside whoever
        // signalled the wake.
        QMetaObject::invokeMethod(
            this, [this] { OnTick(); }, Qt::QueuedConnection);
    });
    const bool autoStart = app_->StartUp();
    // NZB downloads are off without their queue.
    nzbPanel_->setVisible(app_->nzbQueue() != nullptr);
    tick_.start(kTickMilliseconds);
    rate_.start(kRateMilliseconds);
    // A zero-delay shot runs the start command only once the event loop is running.
    if (autoStart) QTimer::singleShot(0, [this] { OnCommand(command::kStart); });
}

void MainWindow::OnCommand(int id) {
    app_->Command(id);
    SyncModeChecks();
}

// A refused toggle leaves the check mark that Qt flipped on its own: show the settings again.
void MainWindow::SyncModeChecks() {
    app_->ShowModeChecks();
}

void MainWindow::OnTick() {
    app_->Tick();
    if (app_->Finished()) {
        // Timers stop first; close() then reaches closeEvent, which accepts because the run has
        // finished.
        tick_.stop();
        rate_.stop();
        close();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (app_->Finished()) {
        event->accept();
        return;
    }
    // The caption's close box: end the downloads first; the tick closes the window after.
    app_->CloseBox();
    // Ignoring the event keeps the window open while the downloads wind down.
    event->ignore();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Unless at least one local NZB file is dragged, the drop is refused.
    if (!NzbFilesOf(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::vector<std::string> files = NzbFilesOf(event->mimeData());
    if (files.empty()) return;
    event->acceptProposedAction();
    app_->AddNzbFiles(files);
}

void MainWindow::AppendLine(int listBox, const std::string& line) {
    controls_.ListAdd(listBox, QString::fromUtf8(line.c_str()));
    // Each add removes at most one line, the oldest, keeping the list at kMaxListLines.
    if (controls_.ListCount(listBox) > kMaxListLines) controls_.ListDelete(listBox, 0);
    controls_.ListScrollToBottom(listBox);
}

void MainWindow::ClearList(int listBox) {
    controls_.ListReset(listBox);
}

void MainWindow::SetWorkerFile(int slot, const std::string& fileName) {
    controls_.SetText(kFirstSlotButtonId + slot, QString::fromUtf8(fileName.c_str()));
}

void MainWindow::SetWorkerProgress(int slot, int position) {
    controls_.SetProgress(kFirstSlotProgressId + slot, position);
}

void MainWindow::SetRecordsRange(std::uint32_t maximum) {
    BarGauge* gauge = controls_.Gauge(kRecordsGaugeId);
    gauge->setMinimum(0);
    gauge->setMaximum(GaugeValue(maximum));
}

void MainWindow::SetRecordsValue(std::uint32_t value) {
    controls_.Gauge(kRecordsGaugeId)->setValue(GaugeValue(value));
}

void MainWindow::SetRate(std::uint32_t maximum, std::uint32_t bitsPerSecond) {
    BarGauge* gauge = controls_.Gauge(kBpsGaugeId);
    // The maximum is set only when it changes, because setMaximum resets the value and empties the
    // bar.
    if (gauge->maximum() != GaugeValue(maximum)) gauge->setMaximum(GaugeValue(maximum));
    gauge->setValue(GaugeValue(bitsPerSecond));
    // Forces a repaint even when the bar's length is unchanged, so the number in the middle shows
    // the new value.
    gauge->update();
}

void MainWindow::SetBytesDecoded(std::uint32_t bytes) {
    controls_.SetText(kBytesDecodedId, QString::number(bytes));
}

void MainWindow::SetTitle(const std::string& title) {
    setWindowTitle(QString::fromUtf8(title.c_str()));
}

void MainWindow::SetStartText(const std::string& text) {
    controls_.SetText(kStartButtonId, QString::fromUtf8(text.c_str()));
}

void MainWindow::ShowThreadCount(std::uint32_t count) {
    // The newest count goes to the top, and the selection is then cleared.
    controls_.ListInsert(kThreadCountBox, 0, QString::number(count));
    controls_.ListSelect(kThreadCountBox, -1);
}

void MainWindow::SetMenuCheck(int command, bool checked) {
    menu_.SetCheck(command, checked);
}

void MainWindow::ShowMessage(const std::string& text, const std::string& caption) {
    // Only one warning is shown at a time. open() is window-modal and returns at once, and the box
    // deletes itself when closed.
    if (message_) message_->close();
    message_ = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(caption.c_str()),
                               QString::fromUtf8(text.c_str()), QMessageBox::Ok, this);
    message_->setAttribute(Qt::WA_DeleteOnClose);
    message_->open();
}

bool MainWindow::AskYesNo(const std::string& text, const std::string& caption) {
    // Blocks until answered. No is the default, and any answer but Yes gives false.
    return QMessageBox::question(
               this, QString::fromUtf8(caption.c_str()), QString::fromUtf8(text.c_str()),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void MainWindow::OpenDialog(const std::string& name) {
    const DialogSpec* spec = FindDialog(name);
    std::unique_ptr<DialogLogic> logic = app_->MakeDialog(name);
    // The dialog runs only when the name has both a table and logic.
    if (spec != nullptr && logic != nullptr) RunDialog(*spec, *logic);
}

void MainWindow::RunDialog(const DialogSpec& spec, DialogLogic& logic) {
    TableDialog dialog(spec, logic, this);
    dialog.Run();
}

void MainWindow::ShowNzbJobs(const std::vector<NzbJobRow>& rows) {
    nzbPanel_->Show(rows);
}

std::vector<std::string> MainWindow::ChooseNzbFiles() {
    QFileDialog dialog(this, "Open NZB");
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter("NZB files (*.nzb *.nzb.gz)");
    std::vector<std::string> files;
    // Cancelling returns an empty list.
    if (dialog.exec() != QDialog::Accepted) return files;
    for (const QString& file : dialog.selectedFiles()) files.push_back(file.toStdString());
    return files;
}

}  // namespace gw
