// The main window offscreen against the test news server, for the QtTest programs: a temporary
// directory as the working directory, holding the registry file, the credential file and the
// news server's spool, with short engine timing. A test class derives from it, calls SetUp() in
// init() and TearDown() in cleanup(). The registry starts empty; Configure() writes the set-up
// of a user who has set up before.
//
// The bed owns the window, the news server and the directory. GUI thread only.
#pragma once

#include <QApplication>
#include <QWidget>
#include <QtTest>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gui/main_window.h"
#include "temp_dir.h"
#include "test_engine.h"
#include "tools/newsserver/news_server.h"
#include "tools/postenc/spool.h"

namespace gw::test {

class WindowTestBed {
  public:
    static constexpr char kGroup[] = "alt.binaries.pictures";
    static constexpr int kBound = 30000;  // milliseconds for every wait

    // A fresh directory, registry and running news server; no window yet.
    void SetUp();
    // Presses Close on an open window and waits until its application has finished; then
    // removes the window and the rest.
    void TearDown();

    // One server (the test news server), six threads and one group.
    void Configure();
    // A uuencoded post of `size` test bytes in `parts` articles, in the group; its subjects
    // read `title` (the file name when empty) and the part number.
    void Post(const std::string& name, std::size_t size, int parts, std::uint32_t seed,
              const std::string& title = {});
    // yEnc posts of `size` test bytes in `parts` articles each, with hex subjects, in a group
    // nobody subscribes, and the NZB file that lists them at `nzbPath`.
    void PostNzb(const std::string& nzbPath, const std::vector<std::string>& names,
                 std::size_t size, int parts, std::uint32_t seed);
    // Shows the main window and runs its start-up.
    void Open();
    void Press(int id) { window_->controls().Press(id); }
    void Trigger(int command) { window_->menu().Find(command)->trigger(); }
    // Saves the widget, or a picture, as a PNG of that name when GW_SCREENSHOT_DIR names a
    // directory.
    static void Save(QWidget& widget, const char* name) { Save(widget.grab(), name); }
    static void Save(const QPixmap& picture, const char* name);

    MainWindow& window() { return *window_; }  // after Open()
    testnews::NewsServer& server() { return *server_; }
    const std::string& credentialPath() const { return credentialPath_; }

  private:
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<ScopedWorkingDir> cwd_;
    std::string credentialPath_;
    std::unique_ptr<postenc::Spool> spool_;
    std::unique_ptr<testnews::NewsServer> server_;
    std::unique_ptr<TestEngine> engine_;
    std::unique_ptr<MainWindow> window_;
};

// The registry key of one server's settings.
std::string ServerKey(const std::string& host);

// A number stored in the registry; none when the key or the value is missing.
std::optional<std::uint32_t> Dword(const std::string& key, const char* name);

// The body of main() for a test class: offscreen, in the style the pictures are taken in. The
// test object ends before the application does, and with it any window a failed test left open.
template <typename Test>
int RunWindowTests(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setStyle("Fusion");
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace gw::test
