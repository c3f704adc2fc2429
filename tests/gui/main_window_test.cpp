// The main window offscreen, pressed by control id, against the test news server and a registry
// file in a temporary directory. With GW_SCREENSHOT_DIR set, the window is also saved as PNGs
// at rest and during a download.
#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "app/main_dialog.h"
#include "app/settings.h"
#include "engine/engine.h"
#include "engine/engine_timing.h"
#include "gui/bar_gauge.h"
#include "gui/main_window.h"
#include "platform/credential_store.h"
#include "regconfig/regconfig.h"
#include "temp_dir.h"
#include "test_bytes.h"
#include "tools/newsserver/news_server.h"
#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"

namespace gw::test {

constexpr char kGroup[] = "alt.binaries.pictures";
constexpr int kBound = 20000;  // milliseconds for every wait
constexpr std::chrono::milliseconds kTestPause{10};

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    // First, while the process has downloaded nothing yet.
    void screenshots();
    void threadCountStaysBetweenZeroAndSix();
    void modeToggleWritesItsValue();
    void startPauseRunAndGroupDirectoriesLocked();
    void slotButtonAbortsThatWorkersDownload();
    void gaugesDrawTheirRange();
    void downloadsGoOnWhileTheGuiThreadIsBusy();

  private:
    void Post(const std::string& name, size_t size, int parts, uint32_t seed);
    void Open();
    void Press(int id) { window_->controls().Press(id); }
    void Trigger(int command) { window_->menu().Find(command)->trigger(); }
    std::optional<std::uint32_t> Mode(const char* name);
    void CloseAndWait();
    void Save(const char* name);

    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<ScopedWorkingDir> cwd_;
    std::unique_ptr<postenc::Spool> spool_;
    std::unique_ptr<testnews::NewsServer> server_;
    std::unique_ptr<MainWindow> window_;
};

void MainWindowTest::init() {
    dir_ = std::make_unique<TempDir>();
    cwd_ = std::make_unique<ScopedWorkingDir>(dir_->path());
    qputenv("GLEANWIRE_REGISTRY", (dir_->path() / "registry.db").c_str());
    std::filesystem::create_directories(dir_->path() / "spool");
    spool_ = std::make_unique<postenc::Spool>(dir_->path() / "spool");
    server_ = std::make_unique<testnews::NewsServer>(dir_->path() / "spool");
    server_->Start();
    SetEngineTiming({kTestPause, kTestPause, kTestPause});
    const std::string list = std::string("127.0.0.1") + '\0' + '\0';
    RegConfig(kServersKey, HKEY_LOCAL_MACHINE, 1)
        .MultiString("Servers", list.data(), static_cast<int>(list.size()));
    RegConfig("SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\127.0.0.1", HKEY_LOCAL_MACHINE, 1)
        .Long("Port", server_->port());
    RegConfig(kModeKey, HKEY_LOCAL_MACHINE, 1).Long("THREADS", 6);
    WriteFile("Groups.dat", std::string(kGroup) + "\n");
}

void MainWindowTest::cleanup() {
    if (window_) CloseAndWait();
    window_.reset();
    DE_FlushServers();
    DE_FlushGroups();
    server_.reset();
    spool_.reset();
    cwd_.reset();
    dir_.reset();
}

void MainWindowTest::Post(const std::string& name, size_t size, int parts, uint32_t seed) {
    postenc::PostOptions options;
    options.group = kGroup;
    postenc::AddToSpool(*spool_, kGroup,
                        postenc::UuencodedPost({name, TestBytes(size, seed)}, parts, options));
}

void MainWindowTest::Open() {
    window_ = std::make_unique<MainWindow>(OpenCredentialFile((dir_->path() / "cred").string()));
    window_->show();
    window_->StartUp();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

std::optional<std::uint32_t> MainWindowTest::Mode(const char* name) {
    try {
        std::uint32_t value = 0;
        RegConfig(kModeKey, HKEY_LOCAL_MACHINE, 0).Long(name, &value);
        return value;
    } catch (int) {
        return std::nullopt;
    }
}

void MainWindowTest::CloseAndWait() {
    Press(command::kClose);
    QTRY_VERIFY_WITH_TIMEOUT(window_->application().Finished(), kBound);
}

void MainWindowTest::Save(const char* name) {
    const QByteArray directory = qgetenv("GW_SCREENSHOT_DIR");
    if (directory.isEmpty()) return;
    QVERIFY(window_->grab().save(QString::fromUtf8(directory) + "/" + name));
}

void MainWindowTest::threadCountStaysBetweenZeroAndSix() {
    Open();
    auto* scroll = static_cast<QScrollBar*>(window_->controls().Find(kThreadScrollId));
    for (int i = 0; i < 10; ++i) scroll->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(DE_GetMaxThreads(), 6);
    QCOMPARE(window_->controls().ListText(kThreadCountBox, 0), QString("6"));
    for (int i = 0; i < 10; ++i) scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(DE_GetMaxThreads(), 0);
    QCOMPARE(window_->controls().ListText(kThreadCountBox, 0), QString("0"));
    QCOMPARE(Mode("THREADS"), std::optional<std::uint32_t>(0));
}

void MainWindowTest::modeToggleWritesItsValue() {
    Open();
    QCOMPARE(window_->menu().Check(117), false);
    Trigger(117);
    QCOMPARE(window_->menu().Check(117), true);
    QCOMPARE(Mode("DETAIL"), std::optional<std::uint32_t>(1));
    Trigger(40008);
    QCOMPARE(Mode("Recycle"), std::optional<std::uint32_t>(1));
    Trigger(40008);
    QCOMPARE(Mode("Recycle"), std::optional<std::uint32_t>(0));
}

void MainWindowTest::startPauseRunAndGroupDirectoriesLocked() {
    Post("slow.bin", 60000, 3, 1);
    server_->DelayEveryLine(std::chrono::milliseconds(3));
    Open();
    Press(kStartButtonId);
    QCOMPARE(window_->controls().Text(kStartButtonId), QString("Pause"));
    QVERIFY(window_->application().running());

    Trigger(command::kDirectoryMode);
    QVERIFY(window_->message());
    QCOMPARE(window_->message()->text(), QString("Directory Mode locked during download"));
    QCOMPARE(window_->message()->windowTitle(), QString("Warning"));
    QCOMPARE(window_->menu().Check(command::kDirectoryMode), true);
    QCOMPARE(Mode("DIRECTORY"), std::optional<std::uint32_t>(1));
    window_->message()->close();

    Press(kStartButtonId);
    QCOMPARE(window_->controls().Text(kStartButtonId), QString("Run"));
    QVERIFY(window_->application().paused());
    Press(kStartButtonId);
    QCOMPARE(window_->controls().Text(kStartButtonId), QString("Pause"));
    server_->ClearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->application().running(), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(window_->controls().Text(kStartButtonId), QString("Start"), kBound);
    QVERIFY(std::filesystem::exists(std::filesystem::path("DOWNLOAD") / kGroup / "slow.bin"));
}

void MainWindowTest::slotButtonAbortsThatWorkersDownload() {
    Post("abort.bin", 80000, 2, 2);
    server_->DelayEveryLine(std::chrono::milliseconds(3));
    Open();
    Press(kStartButtonId);
    int busy = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int slot = 0; slot < kWorkerRows; ++slot) {
                if (!window_->controls().Text(kFirstSlotButtonId + slot).isEmpty()) busy = slot;
            }
            return busy >= 0;
        }(),
        kBound);
    QCOMPARE(window_->controls().Text(kFirstSlotButtonId + busy), QString("abort.bin"));
    Press(kFirstSlotButtonId + busy);
    QCOMPARE(window_->controls().Text(kFirstSlotButtonId + busy), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!window_->application().running(), kBound);
    QVERIFY(!std::filesystem::exists(std::filesystem::path("DOWNLOAD") / kGroup / "abort.bin"));
}

// The engine's threads never wait for the GUI: with the GUI thread held busy, the workers keep
// reading, seen from a thread of the test's own.
void MainWindowTest::downloadsGoOnWhileTheGuiThreadIsBusy() {
    constexpr auto kBusy = std::chrono::seconds(2);
    for (uint32_t post = 0; post < 3; ++post) {
        Post("busy" + std::to_string(post) + ".bin", 200000, 3, 10 + post);
    }
    server_->DelayEveryLine(std::chrono::milliseconds(1));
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

    server_->ClearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->application().running(), kBound);
    for (int post = 0; post < 3; ++post) {
        const auto file =
            std::filesystem::path("DOWNLOAD") / kGroup / ("busy" + std::to_string(post) + ".bin");
        QVERIFY(std::filesystem::exists(file));
    }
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
    Save("main-window-at-rest.png");
    server_->DelayEveryLine(std::chrono::milliseconds(1));
    Press(kStartButtonId);
    QTRY_VERIFY_WITH_TIMEOUT(window_->controls().Progress(kFirstSlotProgressId) > 300 ||
                                 window_->controls().Progress(kFirstSlotProgressId + 1) > 300,
                             kBound);
    QTest::qWait(1200);  // a few rate ticks, so the data-rate gauge shows a figure
    Save("main-window-downloading.png");
}

}  // namespace gw::test

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setStyle("Fusion");
    gw::test::MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
