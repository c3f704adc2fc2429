// A modal dialog built from its control table, driving a DialogLogic: commands, selection and
// text changes go to the logic, which reaches the controls by id through DialogControls. A short
// timer lets the logic show what its threads have done. Messages are shown without blocking.
//
// GUI thread only. The logic outlives the dialog; the dialog tells it Closing before it goes.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "app/dialog_controls.h"
#include "app/dialog_table.h"
#include "gui/dialog_builder.h"

namespace gw {

class TableDialog : public QDialog, public DialogControls {
  public:
    static constexpr int kTickMilliseconds = 50;

    TableDialog(const DialogSpec& spec, DialogLogic& logic, QWidget* parent);
    ~TableDialog() override;

    // Opens the logic and runs the dialog until it ends; its result.
    int Run();

    const DialogSpec& spec() const { return spec_; }
    ControlMap& controls() { return controls_; }
    // The message box on screen, if any.
    QMessageBox* message() const { return message_; }

    // DialogControls
    std::string Text(int id) const override;
    void SetText(int id, const std::string& text) override;
    bool Check(int id) const override;
    void SetCheck(int id, bool checked) override;
    void ListAdd(int id, const std::string& text) override;
    void ListAddAll(int id, const std::vector<std::string>& lines) override;
    void ListDelete(int id, int index) override;
    void ListReset(int id) override;
    int ListCount(int id) const override;
    std::string ListText(int id, int index) const override;
    int ListCurrent(int id) const override;
    void ListSelect(int id, int index) override;
    void SetFocus(int id) override;
    void SetProgressRange(int id, int low, int high) override;
    void SetProgress(int id, int position) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    int RunChild(const DialogSpec& spec, DialogLogic& logic) override;
    void End(int result) override;

  protected:
    // Escape and the close box are a command like any other; the logic decides.
    void reject() override;

  private:
    void ConnectNotifications();

    const DialogSpec& spec_;
    DialogLogic& logic_;
    ControlMap controls_;
    QTimer tick_;
    QPointer<QMessageBox> message_;
    bool ended_ = false;
    int endResult_ = 0;
};

}  // namespace gw
