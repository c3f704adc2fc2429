// Drives modal dialogs in QtTest: a drive queued for a dialog name runs once a dialog of that
// name is on screen, inside whatever modal loop is innermost, so a test can queue the drives
// for a whole chain of dialogs (one opening the next) before the command that opens the first.
// A drive that fails a check ends its dialog, so a failure never leaves a modal loop behind.
//
// GUI thread only.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/table_dialog.h"

namespace gw::test {

class DialogDriver {
  public:
    using Drive = std::function<void(TableDialog&)>;
    static constexpr int kPollMilliseconds = 20;

    DialogDriver() {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(kPollMilliseconds);
    }

    void When(const std::string& name, Drive drive) { drives_[name].push_back(std::move(drive)); }
    // True once every queued drive has run.
    bool Done() const {
        for (const auto& [name, queue] : drives_) {
            if (!queue.empty()) return false;
        }
        return true;
    }

    // The visible dialog of that name, if any.
    static TableDialog* Find(const std::string& name) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<TableDialog*>(widget);
            if (dialog != nullptr && dialog->isVisible() && dialog->objectName() == name.c_str())
                return dialog;
        }
        return nullptr;
    }

  private:
    // A dialog destroyed since is no longer listed, so a new one at its address is driven too.
    bool Handled(const TableDialog* dialog) const {
        for (const QPointer<TableDialog>& each : handled_) {
            if (each == dialog) return true;
        }
        return false;
    }

    void Poll() {
        for (auto& [name, queue] : drives_) {
            TableDialog* dialog = Find(name);
            if (queue.empty() || dialog == nullptr || Handled(dialog)) continue;
            handled_.emplace_back(dialog);
            Drive drive = std::move(queue.front());
            queue.pop_front();
            // Run from a timer of its own: Qt does not fire the polling timer again while its
            // handler runs, and a drive may open the next dialog and wait in its loop.
            QTimer::singleShot(0, [drive = std::move(drive), guard = QPointer(dialog)] {
                if (!guard) return;
                drive(*guard);
                if (QTest::currentTestFailed() && guard && guard->isVisible()) guard->End(0);
            });
            return;  // the drive may have changed what is on screen
        }
    }

    QTimer poll_;
    std::map<std::string, std::deque<Drive>> drives_;
    std::vector<QPointer<TableDialog>> handled_;
};

}  // namespace gw::test
