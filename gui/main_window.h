// The main window "MAIN": its controls built from the control table, the menu, the two gauges,
// the queue of NZB jobs below them, the timers that drain the application's status board and
// show the rate, and the View that the application draws through. NZB files dropped on the
// window are queued. Messages are shown without blocking the GUI thread; a yes/no question waits
// for its answer in a modal loop, in which the timers go on.
//
// GUI thread only. The window owns its Application; the engine's threads never reach it.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "app/application.h"
#include "app/view.h"
#include "gui/dialog_builder.h"

class QMenuBar;

namespace gw {

class NzbQueuePanel;

class MainWindow : public QWidget, public View {
  public:
    static constexpr int kTickMilliseconds = 100;
    static constexpr int kRateMilliseconds = 500;

    explicit MainWindow(std::unique_ptr<CredentialStore> credentials);
    ~MainWindow() override;

    // Start-up once the window is shown: the configuration, the check marks, the timers, and a
    // posted Start in Auto Startup mode.
    void StartUp();

    Application& application() { return *app_; }
    ControlMap& controls() { return controls_; }
    MenuMap& menu() { return menu_; }
    // The message box on screen, if any.
    QMessageBox* message() const { return message_; }
    NzbQueuePanel& nzbQueue() { return *nzbPanel_; }

    // View
    void AppendLine(int listBox, const std::string& line) override;
    void ClearList(int listBox) override;
    void SetWorkerFile(int slot, const std::string& fileName) override;
    void SetWorkerProgress(int slot, int position) override;
    void SetRecordsRange(std::uint32_t maximum) override;
    void SetRecordsValue(std::uint32_t value) override;
    void SetRate(std::uint32_t maximum, std::uint32_t bitsPerSecond) override;
    void SetBytesDecoded(std::uint32_t bytes) override;
    void SetTitle(const std::string& title) override;
    void SetStartText(const std::string& text) override;
    void ShowThreadCount(std::uint32_t count) override;
    void SetMenuCheck(int command, bool checked) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void OpenDialog(const std::string& name) override;
    void RunDialog(const DialogSpec& spec, DialogLogic& logic) override;
    void ShowNzbJobs(const std::vector<NzbJobRow>& rows) override;
    std::vector<std::string> ChooseNzbFiles() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void OnCommand(int id);
    void OnTick();
    void SyncModeChecks();

    std::unique_ptr<Application> app_;
    QMenuBar* menuBar_;
    QWidget* client_;
    NzbQueuePanel* nzbPanel_;
    ControlMap controls_;
    MenuMap menu_;
    QTimer tick_;
    QTimer rate_;
    QPointer<QMessageBox> message_;
};

}  // namespace gw
