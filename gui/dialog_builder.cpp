/*
 * Turns dialog and menu tables into Qt widgets and actions, then gives id-based access to them.
 * DialogUnits turns table coordinates into pixels from the font's metrics. ControlMap::Build
 * creates each control through Make, places it at absolute pixels, and records the ones that have
 * an id. Each accessor looks the id up and casts to the widget type it needs; an unknown id or a
 * widget of another type makes it do nothing, or return an empty, zero or -1 value. MenuMap does
 * the same for menu actions.
 */
#include "gui/dialog_builder.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include "gui/bar_gauge.h"

#include <algorithm>

namespace gw {
namespace {

// One horizontal dialog unit is a quarter of the average character width, and one vertical unit is
// an eighth of the character height.
constexpr int kHorizontalUnitsPerCharacter = 4;
constexpr int kVerticalUnitsPerCharacter = 8;
constexpr const char* kAverageSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Must equal the length of kAverageSample, 26 capitals plus 26 lower-case letters.
constexpr int kSampleLength = 52;
// The lowest values the units may take, in pixels.
constexpr int kSystemHorizontalUnit = 8;
constexpr int kSystemVerticalUnit = 16;
const QColor kGaugeColour(255, 255, 0);

// qobject_cast gives null for a widget of another type, so callers simply skip ids that name the
// wrong kind of control.
template <typename Widget>
Widget* As(const std::map<int, QWidget*>& controls, int id) {
    auto found = controls.find(id);
    return found == controls.end() ? nullptr : qobject_cast<Widget*>(found->second);
}

QWidget* MakeStatic(QWidget* parent, const ControlSpec& spec) {
    auto* label = new QLabel(QString::fromUtf8(spec.text), parent);
    if (spec.styles & style::kCentered) label->setAlignment(Qt::AlignCenter);
    if (spec.styles & style::kStaticEdge) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // On a static control, the multi-line style means word wrap.
    label->setWordWrap(spec.styles & style::kMultiLine);
    return label;
}

QWidget* MakeEdit(QWidget* parent, const ControlSpec& spec) {
    // A multi-line edit becomes a plain text editor and ignores the read-only, alignment and
    // password styles. Tab moves the focus on instead of inserting a tab.
    if (spec.styles & style::kMultiLine) {
        auto* text = new QPlainTextEdit(QString::fromUtf8(spec.text), parent);
        text->setTabChangesFocus(true);
        return text;
    }
    auto* edit = new QLineEdit(QString::fromUtf8(spec.text), parent);
    edit->setReadOnly(spec.styles & style::kReadOnly);
    if (spec.styles & style::kRightAligned) edit->setAlignment(Qt::AlignRight);
    // A read-only field that is not selectable takes no focus, so the keyboard skips it.
    if ((spec.styles & style::kReadOnly) && !(spec.styles & style::kSelectable)) {
        edit->setFocusPolicy(Qt::NoFocus);
    }
    if (spec.styles & style::kPassword) edit->setEchoMode(QLineEdit::Password);
    edit->setFrame(true);
    return edit;
}

QWidget* MakeListBox(QWidget* parent, const ControlSpec& spec,
                     const ControlMap::CommandHandler& onCommand) {
    auto* list = new QListWidget(parent);
    list->setUniformItemSizes(true);
    // With no horizontal scroll bar, lines wider than the list are cut off.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (spec.styles & style::kExtendedSelection) {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    // Only a double click reports the id; a change of selection alone reports nothing.
    QObject::connect(list, &QListWidget::itemDoubleClicked,
                     [onCommand, id = spec.id] { onCommand(id); });
    return list;
}

QWidget* MakeButton(QWidget* parent, const ControlSpec& spec,
                    const ControlMap::CommandHandler& onCommand) {
    auto* button = new QPushButton(QString::fromUtf8(spec.text), parent);
    // With auto-default off, Enter does not press whichever button has the focus.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [onCommand, id = spec.id] { onCommand(id); });
    return button;
}

QWidget* MakeCheckBox(QWidget* parent, const ControlSpec& spec,
                      const ControlMap::CommandHandler& onCommand) {
    auto* box = new QCheckBox(QString::fromUtf8(spec.text), parent);
    QObject::connect(box, &QCheckBox::clicked, [onCommand, id = spec.id] { onCommand(id); });
    return box;
}

QWidget* MakeProgress(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    // Starts at 0..100; the owner can give another range through SetProgressRange.
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

}  // namespace

// Never smaller than the base units of the classic system font: the tables were laid out for
// them, and Qt's controls need at least that much room around their text.
DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The sample's advance divided by 26 is twice the average width, and adding 1 before halving
    // rounds it to the nearest pixel. A 520-pixel sample gives 20, then (20 + 1) / 2 = 10. A
    // 364-pixel sample gives 7, which the floor raises to 8.
    horizontal_ =
        std::max(kSystemHorizontalUnit,
                 (metrics.horizontalAdvance(kAverageSample) / (kSampleLength / 2) + 1) / 2);
    vertical_ = std::max(kSystemVerticalUnit, metrics.height());
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
    // Each value is scaled and truncated on its own. With units of 8 and 16, x = 10 gives 10 * 8 /
    // 4 = 20 px and y = 8 gives 8 * 16 / 8 = 16 px.
    return QRect(x * horizontal_ / kHorizontalUnitsPerCharacter,
                 y * vertical_ / kVerticalUnitsPerCharacter,
                 width * horizontal_ / kHorizontalUnitsPerCharacter,
                 height * vertical_ / kVerticalUnitsPerCharacter);
}

QSize ControlMap::ClientSize(const DialogSpec& dialog, const DialogUnits& units) {
    return units.ToPixels(0, 0, dialog.width, dialog.height).size();
}

QWidget* ControlMap::Make(QWidget* parent, const ControlSpec& spec,
                          const CommandHandler& onCommand) {
    switch (spec.kind) {
        case ControlKind::kStatic:
            return MakeStatic(parent, spec);
        case ControlKind::kEdit:
            return MakeEdit(parent, spec);
        case ControlKind::kListBox:
            return MakeListBox(parent, spec, onCommand);
        case ControlKind::kButton:
            return MakeButton(parent, spec, onCommand);
        case ControlKind::kScrollBar:
            return new QScrollBar(Qt::Vertical, parent);
        case ControlKind::kProgress:
            return MakeProgress(parent);
        case ControlKind::kCheckBox:
            return MakeCheckBox(parent, spec, onCommand);
        case ControlKind::kGroupBox:
            return new QGroupBox(QString::fromUtf8(spec.text), parent);
        case ControlKind::kGauge: {
            auto* gauge = new BarGauge(parent, kGaugeColour);
            gauge->label = QString::fromUtf8(spec.text);
            return gauge;
        }
    }
    return nullptr;
}

void ControlMap::Build(QWidget* parent, const DialogSpec& dialog, const DialogUnits& units,
                       const CommandHandler& onCommand) {
    for (const ControlSpec& spec : dialog.controls) {
        QWidget* widget = Make(parent, spec, onCommand);
        // Geometry is absolute; no layout manages these widgets.
        widget->setGeometry(units.ToPixels(spec.x, spec.y, spec.width, spec.height));
        // Controls with kNoId are built and placed but not recorded. The object name is the id in
        // decimal, and a repeated id replaces the earlier map entry while both widgets remain.
        if (spec.id != kNoId) {
            widget->setObjectName(QString::number(spec.id));
            controls_[spec.id] = widget;
        }
    }
}

QWidget* ControlMap::Find(int id) const {
    auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

BarGauge* ControlMap::Gauge(int id) const {
    // Null for an unknown id or for a control that is not a gauge.
    return dynamic_cast<BarGauge*>(Find(id));
}

void ControlMap::ListAdd(int id, const QString& text) {
    if (auto* list = As<QListWidget>(controls_, id)) list->addItem(text);
}

void ControlMap::ListAddAll(int id, const QStringList& lines) {
    if (auto* list = As<QListWidget>(controls_, id)) list->addItems(lines);
}

void ControlMap::ListInsert(int id, int index, const QString& text) {
    if (auto* list = As<QListWidget>(controls_, id)) list->insertItem(index, text);
}

void ControlMap::ListDelete(int id, int index) {
    // takeItem hands the item to the caller, so it must be deleted here. An index out of range
    // yields null, and deleting null does nothing.
    if (auto* list = As<QListWidget>(controls_, id)) delete list->takeItem(index);
}

int ControlMap::ListCount(int id) const {
    auto* list = As<QListWidget>(controls_, id);
    return list ? list->count() : 0;
}

QString ControlMap::ListText(int id, int index) const {
    auto* list = As<QListWidget>(controls_, id);
    QListWidgetItem* item = list ? list->item(index) : nullptr;
    return item ? item->text() : QString();
}

void ControlMap::ListReset(int id) {
    if (auto* list = As<QListWidget>(controls_, id)) list->clear();
}

void ControlMap::ListSelect(int id, int index) {
    auto* list = As<QListWidget>(controls_, id);
    if (list == nullptr) return;
    if (index < 0 || index >= list->count()) {
        // No current row, and no selection either.
        list->setCurrentRow(-1);
        list->clearSelection();
        return;
    }
    list->setCurrentRow(index);
}

int ControlMap::ListCurrent(int id) const {
    auto* list = As<QListWidget>(controls_, id);
    return list ? list->currentRow() : -1;
}

void ControlMap::ListScrollToBottom(int id) {
    if (auto* list = As<QListWidget>(controls_, id)) list->scrollToBottom();
}

// The four classes are unrelated, so at most one branch applies. QAbstractButton covers both push
// buttons and check boxes.
void ControlMap::SetText(int id, const QString& text) {
    if (auto* button = As<QAbstractButton>(controls_, id)) button->setText(text);
    if (auto* edit = As<QLineEdit>(controls_, id)) edit->setText(text);
    if (auto* label = As<QLabel>(controls_, id)) label->setText(text);
    if (auto* plain = As<QPlainTextEdit>(controls_, id)) plain->setPlainText(text);
}

QString ControlMap::Text(int id) const {
    if (auto* button = As<QAbstractButton>(controls_, id)) return button->text();
    if (auto* edit = As<QLineEdit>(controls_, id)) return edit->text();
    if (auto* label = As<QLabel>(controls_, id)) return label->text();
    if (auto* plain = As<QPlainTextEdit>(controls_, id)) return plain->toPlainText();
    // Lists, progress bars, scroll bars, group boxes and gauges have no text here.
    return {};
}

void ControlMap::SetCheck(int id, bool checked) {
    // Has no effect on a push button, which is not checkable.
    if (auto* button = As<QAbstractButton>(controls_, id)) button->setChecked(checked);
}

bool ControlMap::Check(int id) const {
    auto* button = As<QAbstractButton>(controls_, id);
    return button && button->isChecked();
}

void ControlMap::SetProgressRange(int id, int low, int high) {
    if (auto* bar = As<QProgressBar>(controls_, id)) bar->setRange(low, high);
}

void ControlMap::SetProgress(int id, int position) {
    if (auto* bar = As<QProgressBar>(controls_, id)) bar->setValue(position);
}

int ControlMap::Progress(int id) const {
    auto* bar = As<QProgressBar>(controls_, id);
    return bar ? bar->value() : 0;
}

void ControlMap::Press(int id) {
    // click() emits clicked, so the command handler runs just as for a mouse click.
    if (auto* button = As<QAbstractButton>(controls_, id)) button->click();
}

void MenuMap::Build(QMenuBar* bar, std::span<const MenuSpec> menus,
                    const std::function<void(int id)>& onCommand) {
    for (const MenuSpec& spec : menus) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(spec.title));
        for (const MenuItemSpec& item : spec.items) {
            // A null text marks a separator, which gets no action and no id.
            if (item.text == nullptr) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            QObject::connect(action, &QAction::triggered,
                             [onCommand, id = item.id] { onCommand(id); });
            // When an id repeats, the later action replaces the earlier one in the map, but both
            // still report to onCommand.
            actions_[item.id] = action;
        }
    }
}

void MenuMap::SetCheck(int id, bool checked) {
    if (QAction* action = Find(id)) {
        // Items become checkable only when a check is first set, so until then they show no check
        // mark.
        action->setCheckable(true);
        action->setChecked(checked);
    }
}

bool MenuMap::Check(int id) const {
    QAction* action = Find(id);
    return action && action->isChecked();
}

QAction* MenuMap::Find(int id) const {
    auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

}  // namespace gw
