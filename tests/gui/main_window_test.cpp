// The main window offscreen, pressed by control id, against the test news server and a registry
// file in a temporary directory. With GW_SCREENSHOT_DIR set, the window is also saved as PNGs
// at rest and during a download.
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
};

namespace {

// A control character a terminal or a list would act on: C0, DEL or C1.
bool HoldsControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
    });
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
