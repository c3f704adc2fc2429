// The main window offscreen, pressed by control id, against the test news server and a registry
// file in a temporary directory. With GW_SCREENSHOT_DIR set, the window is also saved as PNGs
// at rest and during a download.
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/main_dialog.h"
#include "app/settings.h"
#include "engine/engine.h"
#include "gui/bar_gauge.h"
#include "gui/nzb_queue_panel.h"
#include "nzb/nzb_file_work.h"
#include "nzb_test_file.h"
#include "nzb_text.h"
#include "window_test_bed.h"

namespace gw::test {

class MainWindowTest : public QObject, private WindowTestBed {
    Q_OBJECT

  private slots:
    // Every test starts from a configured registry.
    void init() {
        SetUp();
        Configure();
    }
    void cleanup() { TearDown(); }
    // First, while the process has downloaded nothing yet.
    void screenshots();
    void threadCountStaysBetweenZeroAndSix();
    void modeToggleWritesItsValue();
    void startPauseRunAndGroupDirectoriesLocked();
    void slotButtonAbortsThatWorkersDownload();
    void gaugesDrawTheirRange();
    void downloadsGoOnWhileTheGuiThreadIsBusy();
    void serverTextShowsNoControlCharacters();
    void nzbFilesFromTheMenuAndDropsAreSteeredByTheQueuesButtons();
    void nzbJobSaysWhyItPausedAndWhereItsSetStands();
    void nzbQueueScreenshot();
};

namespace {

// A control character a terminal or a list would act on: C0, DEL or C1.
bool HoldsControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
    });
}

// The window's answer to files dragged over it and dropped: whether it took the drag.
bool DropFiles(QWidget& window, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return true;
}

// An NZB of a RAR volume of ten articles, three of them not listed, and a PAR2 volume of two
// blocks: hopeless as queued. No server holds its made-up Message-IDs.
void WriteHopelessNzb(const std::string& path, const std::string& name) {
    std::string volume;
    for (int number : {1, 2, 5, 6, 8, 9, 10}) {
        volume += Segment(number, "200000", name + std::to_string(number) + "@example.invalid");
    }
    WriteFile(path, Nzb(File("subject=\"&quot;" + name + ".part1.rar&quot; yEnc (1/10)\"", volume) +
                        File("subject=\"&quot;" + name + ".vol00+02.par2&quot; yEnc (1/1)\"",
                             Segment(1, "60000", name + "-par2@example.invalid"))));
}

// Adds to the NZB at `path` a PAR2 volume of `articles` articles that no server holds.
void AddMissingVolume(const std::string& path, const std::string& name, int articles) {
    std::string segments;
    for (int number = 1; number <= articles; ++number) {
        segments += Segment(number, "60000", name + std::to_string(number) + "@example.invalid");
    }
    std::string nzb = ReadFile(path);
    nzb.insert(nzb.rfind("</nzb>"), File("subject=\"&quot;" + name + "&quot; yEnc (1/" +
                                             std::to_string(articles) + ")\"",
                                         segments));
    WriteFile(path, nzb);
}

// The tool tip on screen, if any.
QWidget* ToolTip() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
    }
    return nullptr;
}

QStringList Column(const NzbQueuePanel& panel, int column) {
    QStringList texts;
    for (int row = 0; row < panel.table()->rowCount(); ++row) {
        texts << panel.table()->item(row, column)->text();
    }
    return texts;
}

}  // namespace

void MainWindowTest::threadCountStaysBetweenZeroAndSix() {
    Open();
    auto* scroll = static_cast<QScrollBar*>(window().controls().Find(kThreadScrollId));
    for (int i = 0; i < 10; ++i) scroll->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(DE_GetMaxThreads(), 6);
    QCOMPARE(window().controls().ListText(kThreadCountBox, 0), QString("6"));
    for (int i = 0; i < 10; ++i) scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(DE_GetMaxThreads(), 0);
    QCOMPARE(window().controls().ListText(kThreadCountBox, 0), QString("0"));
    QCOMPARE(Dword(kModeKey, "THREADS"), std::optional<std::uint32_t>(0));
}

void MainWindowTest::modeToggleWritesItsValue() {
    Open();
    QCOMPARE(window().menu().Check(117), false);
    Trigger(117);
    QCOMPARE(window().menu().Check(117), true);
    QCOMPARE(Dword(kModeKey, "DETAIL"), std::optional<std::uint32_t>(1));
    Trigger(40008);
    QCOMPARE(Dword(kModeKey, "Recycle"), std::optional<std::uint32_t>(1));
    Trigger(40008);
    QCOMPARE(Dword(kModeKey, "Recycle"), std::optional<std::uint32_t>(0));
}

void MainWindowTest::startPauseRunAndGroupDirectoriesLocked() {
    Post("slow.bin", 60000, 3, 1);
    server().DelayEveryLine(std::chrono::milliseconds(3));
    Open();
    Press(kStartButtonId);
    QCOMPARE(window().controls().Text(kStartButtonId), QString("Pause"));
    QVERIFY(window().application().running());

    Trigger(command::kDirectoryMode);
    QVERIFY(window().message());
    QCOMPARE(window().message()->text(), QString("Directory Mode locked during download"));
    QCOMPARE(window().message()->windowTitle(), QString("Warning"));
    QCOMPARE(window().menu().Check(command::kDirectoryMode), true);
    QCOMPARE(Dword(kModeKey, "DIRECTORY"), std::optional<std::uint32_t>(1));
    window().message()->close();

    Press(kStartButtonId);
    QCOMPARE(window().controls().Text(kStartButtonId), QString("Run"));
    QVERIFY(window().application().paused());
    Press(kStartButtonId);
    QCOMPARE(window().controls().Text(kStartButtonId), QString("Pause"));
    server().ClearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(!window().application().running(), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(window().controls().Text(kStartButtonId), QString("Start"), kBound);
    QVERIFY(std::filesystem::exists(std::filesystem::path("DOWNLOAD") / kGroup / "slow.bin"));
}

void MainWindowTest::slotButtonAbortsThatWorkersDownload() {
    Post("abort.bin", 80000, 2, 2);
    server().DelayEveryLine(std::chrono::milliseconds(3));
    Open();
    Press(kStartButtonId);
    int busy = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int slot = 0; slot < kWorkerRows; ++slot) {
                if (!window().controls().Text(kFirstSlotButtonId + slot).isEmpty()) busy = slot;
            }
            return busy >= 0;
        }(),
        kBound);
    QCOMPARE(window().controls().Text(kFirstSlotButtonId + busy), QString("abort.bin"));
    Press(kFirstSlotButtonId + busy);
    QCOMPARE(window().controls().Text(kFirstSlotButtonId + busy), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!window().application().running(), kBound);
    QVERIFY(!std::filesystem::exists(std::filesystem::path("DOWNLOAD") / kGroup / "abort.bin"));
}

// The engine's threads never wait for the GUI: with the GUI thread held busy, the workers keep
// reading, seen from a thread of the test's own.
void MainWindowTest::downloadsGoOnWhileTheGuiThreadIsBusy() {
    constexpr auto kBusy = std::chrono::seconds(2);
    for (uint32_t post = 0; post < 3; ++post) {
        Post("busy" + std::to_string(post) + ".bin", 200000, 3, 10 + post);
    }
    server().DelayEveryLine(std::chrono::milliseconds(1));
    Open();
    const std::uint32_t before = DE_BytesReceived();
    Press(kStartButtonId);
    // Any of the six workers may take the first post.
    QTRY_VERIFY_WITH_TIMEOUT(DE_BytesReceived() != before, kBound);

    // Growth in the second half of the busy time: a worker that waited for the GUI would have
    // stopped long before.
    std::atomic<bool> guiBusy{true};
    std::atomic<bool> grewWhileBusy{false};
    std::thread observer([&] {
        std::this_thread::sleep_for(kBusy / 2);
        const std::uint32_t halfway = DE_BytesReceived();
        while (guiBusy.load() && !grewWhileBusy.load()) {
            if (DE_BytesReceived() != halfway) grewWhileBusy.store(true);
            std::this_thread::sleep_for(kTestPause);
        }
    });
    std::this_thread::sleep_for(kBusy);  // the GUI thread handles no event meanwhile
    guiBusy.store(false);
    observer.join();
    QVERIFY(grewWhileBusy.load());

    server().ClearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(!window().application().running(), kBound);
    for (int post = 0; post < 3; ++post) {
        const auto file =
            std::filesystem::path("DOWNLOAD") / kGroup / ("busy" + std::to_string(post) + ".bin");
        QVERIFY(std::filesystem::exists(file));
    }
}

// Subjects and file names are the posters' and replies the server's: the lists and the title
// show their control characters replaced, and UTF-8 text as it was sent.
void MainWindowTest::serverTextShowsNoControlCharacters() {
    Post(
        "esc\x9b"
        "2j.bin",
        3000, 1, 4, "\x1b]0;owned\x07\x1b[2J \xd0\x9b");
    Open();
    Trigger(117);  // NNTP detail: the server's replies go to the status log
    Press(kStartButtonId);
    const auto shown = [this] {
        QStringList lines;
        for (int list : {kStatusLog, kGroupBox, kServerBox, kFileList}) {
            for (int row = 0; row < window().controls().ListCount(list); ++row) {
                lines << window().controls().ListText(list, row);
            }
        }
        return lines << window().windowTitle();
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown().contains("Stopping Download Engine"), kBound);

    for (const QString& line : shown()) QVERIFY2(!HoldsControlCharacter(line), qPrintable(line));
    QVERIFY(shown().contains(QString::fromUtf8("Accept: _]0;OWNED__[2J \xd0\x9b (1/1)")));
    QCOMPARE(window().windowTitle(), QString("VI32:  esc_2j.bin "));
}

// File > Open NZB... and a drop queue files; a malformed one is named with its line in a box; the
// buttons act on the selected job, and the selection follows it.
void MainWindowTest::nzbFilesFromTheMenuAndDropsAreSteeredByTheQueuesButtons() {
    WriteFile("first.nzb", NzbDocument("first", {2}));
    // Long enough on a slowed server (below) to be steered while its run goes on.
    WriteFile("second.nzb", NzbDocument("second", {100, 100}));
    WriteFile("broken.nzb", kMalformedNzb);
    WriteFile("notes.txt", "not an NZB");
    Open();
    NzbQueuePanel& queue = window().nzbQueue();
    QVERIFY(queue.isVisible());
    QCOMPARE(queue.table()->rowCount(), 0);

    QString title;
    QStringList filters;
    std::optional<QFileDialog::FileMode> mode;
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog == nullptr || !dialog->isVisible()) continue;
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            mode = dialog->fileMode();
            dialog->setDirectory(QDir::currentPath());
            // Typed as a user would: selectFile leaves a name field that has the focus as it is.
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                name->setText("\"first.nzb\" \"broken.nzb\"");
            }
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept checks the names
            // One that refused them would hold the test in its loop.
            if (dialog->isVisible()) dialog->reject();
        }
    });
    pick.start(20);
    Trigger(command::kOpenNzb);
    pick.stop();
    QCOMPARE(title, QString("Open NZB"));
    QCOMPARE(filters, QStringList{"NZB files (*.nzb *.nzb.gz)"});
    QCOMPARE(mode, std::optional(QFileDialog::ExistingFiles));
    QTRY_VERIFY_WITH_TIMEOUT(window().message() != nullptr, kBound);
    QVERIFY2(window().message()->text().endsWith("broken.nzb: line 4: mismatched tag"),
             qPrintable(window().message()->text()));
    QCOMPARE(window().message()->windowTitle(), QString("Open NZB"));
    window().message()->close();
    QCOMPARE(Column(queue, NzbQueuePanel::kName), QStringList{"first"});
    QCOMPARE(Column(queue, NzbQueuePanel::kSize), QStringList{"195 KB"});
    // Adding started a run, which has ended or will.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int row = 0; row < window().controls().ListCount(kStatusLog); ++row) {
                if (window().controls().ListText(kStatusLog, row) == "Stopping Download Engine")
                    return true;
            }
            return false;
        }(),
        kBound);

    // The server holds none of the articles: a reply each 20 ms keeps the dropped job going for
    // two seconds at least.
    server().DelayEveryLine(std::chrono::milliseconds(20));
    QVERIFY(!DropFiles(window(), {QDir::current().filePath("notes.txt")}));
    QVERIFY(DropFiles(
        window(), {QDir::current().filePath("notes.txt"), QDir::current().filePath("second.nzb")}));
    QCOMPARE(Column(queue, NzbQueuePanel::kName), (QStringList{"first", "second"}));
    QVERIFY(!queue.button(NzbStep::kPause)->isEnabled());  // nothing selected

    queue.table()->selectRow(1);
    QVERIFY(!queue.button(NzbStep::kMoveDown)->isEnabled());
    QTest::mouseClick(queue.button(NzbStep::kMoveUp), Qt::LeftButton);
    QCOMPARE(Column(queue, NzbQueuePanel::kName), (QStringList{"second", "first"}));
    QCOMPARE(queue.table()->currentRow(), 0);
    QTest::mouseClick(queue.button(NzbStep::kPause), Qt::LeftButton);
    QCOMPARE(queue.table()->item(0, NzbQueuePanel::kStatus)->text(), QString("Paused"));
    QVERIFY(!queue.button(NzbStep::kPause)->isEnabled());
    QVERIFY(queue.button(NzbStep::kResume)->isEnabled());
    QTest::mouseClick(queue.button(NzbStep::kDelete), Qt::LeftButton);
    QCOMPARE(Column(queue, NzbQueuePanel::kName), QStringList{"first"});
    const std::vector<NzbJobStatus> jobs = window().application().nzbQueue()->Jobs();
    QCOMPARE(jobs.size(), size_t{1});
    QCOMPARE(jobs[0].name, std::string("first"));
}

// The reason of a job paused as hopeless, and the stage of its set, each cut short in its column
// and whole in the cell's tool tip.
void MainWindowTest::nzbJobSaysWhyItPausedAndWhereItsSetStands() {
    WriteHopelessNzb("shanties.nzb", "shanties");
    Open();
    NzbQueuePanel& panel = window().nzbQueue();
    QVERIFY(window().application().nzbQueue()->Add("shanties.nzb", "DOWNLOAD/"));
    const QString reason("Paused: 3 articles missing, 2 recovery blocks available");
    QTRY_COMPARE_WITH_TIMEOUT(Column(panel, NzbQueuePanel::kStatus), QStringList{reason}, kBound);
    QCOMPARE(panel.table()->item(0, NzbQueuePanel::kStatus)->toolTip(), reason);
    QCOMPARE(Column(panel, NzbQueuePanel::kMissing), QStringList{"3"});
    QCOMPARE(Column(panel, NzbQueuePanel::kStage), QStringList{""});
    panel.table()->selectRow(0);
    QVERIFY(panel.button(NzbStep::kResume)->isEnabled());
    QVERIFY(!panel.button(NzbStep::kPause)->isEnabled());

    const std::int64_t job = window().application().nzbQueue()->Jobs()[0].id;
    for (const auto& [stage, text] :
         {std::pair{SetStage::kRepairing, "repairing 45%"},
          {SetStage::kFetchingBlocks, "fetching 12 recovery blocks"},
          {SetStage::kFailed, "failed: Repair failed: 289 more recovery blocks needed"}}) {
        window().application().nzbQueue()->SetStageOf(job, stage, text);
        QTRY_COMPARE_WITH_TIMEOUT(Column(panel, NzbQueuePanel::kStage), QStringList{text}, kBound);
        QCOMPARE(panel.table()->item(0, NzbQueuePanel::kStage)->toolTip(), QString(text));
        QCOMPARE(Column(panel, NzbQueuePanel::kStatus), QStringList{reason});
        QVERIFY(panel.button(NzbStep::kResume)->isEnabled());
    }
}

// Seven jobs during a real download from a slowed news server, the stages of their sets as the
// post-processing sets them: one completed and done with, one completed and being repaired, one
// downloading the recovery volumes its repair asked for, one downloading on every worker left
// (with a rate and a time left), one paused as hopeless when it was queued, one queued behind
// them, and one damaged whose repair failed, with its reason in a tool tip.
void MainWindowTest::nzbQueueScreenshot() {
    if (qgetenv("GW_SCREENSHOT_DIR").isEmpty()) QSKIP("set GW_SCREENSHOT_DIR to take the pictures");
    Post("harbour-map.jpg", 150000, 3, 99);  // the subscribed group has a post of its own
    PostNzb("family-photos.nzb", {"beach.jpg", "picnic.jpg"}, 60000, 2, 1);
    PostNzb("ferry-timetables.nzb", {"timetables.part1.rar", "timetables.part2.rar"}, 80000, 2, 20);
    PostNzb("storm-footage.nzb", {"storm.part1.rar"}, 120000, 3, 30);
    AddMissingVolume("storm-footage.nzb", "storm.vol00+16.par2", 6);
    PostNzb("regatta-2019.nzb", {"regatta.vol03+08.par2", "regatta.vol11+04.par2"}, 1200000, 20,
            50);
    // More files than the workers and the engine's queue take at once: the jobs behind wait.
    std::vector<std::string> parts;
    for (int part = 1; part <= 12; ++part)
        parts.push_back("film.part" + std::to_string(part) + ".rar");
    PostNzb("harbour-film-1080p.nzb", parts, 400000, 10, 10);
    WriteHopelessNzb("sea-shanties-flac.nzb", "shanties");
    PostNzb("lighthouse-plans.nzb", {"plans.pdf"}, 200000, 4, 40);
    server().DelayEveryLine(std::chrono::milliseconds(1));
    Open();
    NzbQueue& queue = *window().application().nzbQueue();
    for (const char* file :
         {"family-photos.nzb", "ferry-timetables.nzb", "storm-footage.nzb", "regatta-2019.nzb",
          "harbour-film-1080p.nzb", "sea-shanties-flac.nzb", "lighthouse-plans.nzb"}) {
        QVERIFY(queue.Add(file, "DOWNLOAD/"));
    }
    Press(kStartButtonId);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const std::vector<NzbJobStatus> jobs = queue.Jobs();
            return jobs[0].Ended() && jobs[1].Ended() && jobs[2].Ended() &&
                   jobs[3].state == NzbJobState::kDownloading;
        }(),
        kBound);
    const std::vector<NzbJobStatus> jobs = queue.Jobs();
    queue.SetStageOf(jobs[0].id, SetStage::kDone, "done");
    queue.SetStageOf(jobs[1].id, SetStage::kRepairing, "repairing 45%");
    queue.SetStageOf(jobs[2].id, SetStage::kFailed,
                     "failed: Repair failed: 289 more recovery blocks needed");
    queue.SetStageOf(jobs[3].id, SetStage::kFetchingBlocks, "fetching 12 recovery blocks");
    QTRY_VERIFY_WITH_TIMEOUT(queue.Jobs()[4].PercentDone() >= 20, kBound);
    // At the bottom, the failed job's tool tip (below) hides none of the others.
    while (queue.MoveDown(jobs[2].id)) {
    }
    QTableWidget& table = *window().nzbQueue().table();
    QTRY_COMPARE_WITH_TIMEOUT(table.item(6, NzbQueuePanel::kName)->text(), QString("storm-footage"),
                              kBound);
    table.selectRow(3);
    QTest::qWait(600);
    // The failed repair's reason whole, in the tool tip of its cell, as a pointer resting on it
    // shows it.
    const QPoint cell = table.visualItemRect(table.item(6, NzbQueuePanel::kStage)).center();
    QHelpEvent hover(QEvent::ToolTip, cell, table.viewport()->mapToGlobal(cell));
    QApplication::sendEvent(table.viewport(), &hover);
    QWidget* tip = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tip = ToolTip()) != nullptr, kBound);
    QPixmap picture = window().grab();
    QPainter(&picture).drawPixmap(window().mapFromGlobal(tip->pos()), tip->grab());
    Save(picture, "main-window-nzb-queue.png");
}

void MainWindowTest::gaugesDrawTheirRange() {
    BarGauge gauge(nullptr, Qt::yellow);
    gauge.resize(400, 20);
    gauge.setMinimum(0);
    gauge.setMaximum(400);
    gauge.setValue(200);
    QCOMPARE(gauge.barLength(), 200);
    gauge.setValue(-5);
    QCOMPARE(gauge.value(), 0);
    gauge.setValue(5000);
    QCOMPARE(gauge.value(), 400);
    gauge.setMaximum(2'000'000'000);
    gauge.setValue(1'500'000'000);
    QCOMPARE(gauge.barLength(), 300);  // no overflow in width times value
    gauge.setMaximum(0);
    gauge.setValue(7);
    QCOMPARE(gauge.value(), 0);
    QVERIFY(!gauge.grab().isNull());  // a span of 0 paints
}

void MainWindowTest::screenshots() {
    if (qgetenv("GW_SCREENSHOT_DIR").isEmpty()) QSKIP("set GW_SCREENSHOT_DIR to take the pictures");
    Post("harbour-at-dawn.jpg", 400000, 8, 3);
    Post("lighthouse.png", 300000, 6, 4);
    Post("fishing-boats.jpg", 350000, 7, 5);
    Post("old-map.tif", 250000, 5, 6);
    Open();
    QTest::qWait(700);  // the first ticks show the start-up lines and the byte count
    Save(window(), "main-window-at-rest.png");
    server().DelayEveryLine(std::chrono::milliseconds(1));
    Press(kStartButtonId);
    // Any of the six workers may take a post.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int slot = 0; slot < kWorkerRows; ++slot) {
                if (window().controls().Progress(kFirstSlotProgressId + slot) > 300) return true;
            }
            return false;
        }(),
        kBound);
    QTest::qWait(1200);  // a few rate ticks, so the data-rate gauge shows a figure
    Save(window(), "main-window-downloading.png");
}

}  // namespace gw::test

int main(int argc, char** argv) {
    return gw::test::RunWindowTests<gw::test::MainWindowTest>(argc, argv);
}

#include "main_window_test.moc"
