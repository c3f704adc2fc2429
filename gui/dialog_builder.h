// The dialog-table layer: builds Qt widgets from a dialog's table of controls at absolute
// positions (dialog units turned into pixels from the font's average character width and
// height), builds menus from menu tables, and gives handlers id-based access to the controls:
// list-box add, insert, delete, count, reset, select; button and edit text; check state;
// progress range and position; menu check marks; pressing a control.
//
// GUI thread only. The widgets belong to the parent they were built into; a ControlMap holds
// plain pointers to them and lives no longer than that parent.
#pragma once

#include <QAction>
#include <QMenuBar>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <span>

#include "app/dialog_table.h"

namespace gw {

class BarGauge;

// Dialog units to pixels, as the system's dialog base units give them.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    QRect ToPixels(int x, int y, int width, int height) const;
    int horizontal() const { return horizontal_; }
    int vertical() const { return vertical_; }

  private:
    int horizontal_;  // average character width
    int vertical_;    // character height
};

class ControlMap {
  public:
    using CommandHandler = std::function<void(int id)>;

    // Builds every control of the table into parent; buttons and list boxes report their id to
    // onCommand when pressed (a double click for list boxes).
    void Build(QWidget* parent, const DialogSpec& dialog, const DialogUnits& units,
               const CommandHandler& onCommand);
    // The dialog's client size in pixels.
    static QSize ClientSize(const DialogSpec& dialog, const DialogUnits& units);

    QWidget* Find(int id) const;
    BarGauge* Gauge(int id) const;

    void ListAdd(int id, const QString& text);
    void ListAddAll(int id, const QStringList& lines);
    void ListInsert(int id, int index, const QString& text);
    void ListDelete(int id, int index);
    int ListCount(int id) const;
    QString ListText(int id, int index) const;
    void ListReset(int id);
    // An index outside the list clears the current line.
    void ListSelect(int id, int index);
    int ListCurrent(int id) const;
    void ListScrollToBottom(int id);

    void SetText(int id, const QString& text);
    QString Text(int id) const;
    void SetCheck(int id, bool checked);
    bool Check(int id) const;
    void SetProgressRange(int id, int low, int high);
    void SetProgress(int id, int position);
    int Progress(int id) const;

    // The ids and widgets of the controls, in table order.
    const std::map<int, QWidget*>& all() const { return controls_; }

    // Clicks a button or check box as the user would.
    void Press(int id);

  private:
    QWidget* Make(QWidget* parent, const ControlSpec& spec, const CommandHandler& onCommand);

    std::map<int, QWidget*> controls_;
};

// Menus from menu tables. Every item reports its id to onCommand.
class MenuMap {
  public:
    void Build(QMenuBar* bar, std::span<const MenuSpec> menus,
               const std::function<void(int id)>& onCommand);
    void SetCheck(int id, bool checked);
    bool Check(int id) const;
    QAction* Find(int id) const;

  private:
    std::map<int, QAction*> actions_;
};

}  // namespace gw
