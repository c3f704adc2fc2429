/*
 * Runs a modal dialog whose controls are built from a DialogSpec and whose behaviour lives in a
 * DialogLogic. The constructor sizes the dialog in dialog units of its font, builds the controls
 * with commands routed to the logic, and wires list, line-edit and plain-text notifications to it.
 * Run opens the logic, starts the tick and enters exec. The DialogControls calls convert between
 * UTF-8 std::string and QString and forward to the ControlMap by id. End stops the tick, tells the
 * logic Closing and finishes the dialog with its result.
 */
#include "gui/table_dialog.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

namespace gw {
namespace {

QString ToQt(const std::string& text) {
    // Decodes with the explicit length, so the text need not end in a NUL.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace

TableDialog::TableDialog(const DialogSpec& spec, DialogLogic& logic, QWidget* parent)
    : QDialog(parent), spec_(spec), logic_(logic) {
    setObjectName(QString::fromUtf8(spec.name));
    setWindowTitle(QString::fromUtf8(spec.caption));
    // The same units size the client area and place every control, so the two agree.
    const DialogUnits units(font());
    setFixedSize(ControlMap::ClientSize(spec, units));
    controls_.Build(this, spec, units, [this](int id) { logic_.Command(id); });
    ConnectNotifications();
    // Only connected here: the tick is started in Run, after the logic is open.
    QObject::connect(&tick_, &QTimer::timeout, [this] { logic_.Tick(); });
}

TableDialog::~TableDialog() {
    // Stopped first, so no Tick reaches the logic after it was told Closing.
    tick_.stop();
    logic_.Closing();
}

void TableDialog::ConnectNotifications() {
    for (const auto& [id, widget] : controls_.all()) {
        if (auto* list = qobject_cast<QListWidget*>(widget)) {
            QObject::connect(list, &QListWidget::currentRowChanged,
                             [this, id = id] { logic_.SelectionChanged(id); });
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            QObject::connect(edit, &QLineEdit::textChanged,
                             [this, id = id] { logic_.TextChanged(id); });
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
            QObject::connect(text, &QPlainTextEdit::textChanged,
                             [this, id = id] { logic_.TextChanged(id); });
        }
    }
}

int TableDialog::Run() {
    logic_.Open(*this);
    // The logic may have ended the dialog while opening it.
    if (ended_) return endResult_;
    // Started only after Open, so the logic gets no Tick before it is open, and exec is never
    // entered for a dialog already ended.
    tick_.start(kTickMilliseconds);
    return exec();
}

std::string TableDialog::Text(int id) const {
    return FromQt(controls_.Text(id));
}

void TableDialog::SetText(int id, const std::string& text) {
    controls_.SetText(id, ToQt(text));
}

bool TableDialog::Check(int id) const {
    return controls_.Check(id);
}

void TableDialog::SetCheck(int id, bool checked) {
    controls_.SetCheck(id, checked);
}

void TableDialog::ListAdd(int id, const std::string& text) {
    controls_.ListAdd(id, ToQt(text));
}

void TableDialog::ListAddAll(int id, const std::vector<std::string>& lines) {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) texts.append(ToQt(line));
    controls_.ListAddAll(id, texts);
}

void TableDialog::ListDelete(int id, int index) {
    controls_.ListDelete(id, index);
}

void TableDialog::ListReset(int id) {
    controls_.ListReset(id);
}

int TableDialog::ListCount(int id) const {
    return controls_.ListCount(id);
}

std::string TableDialog::ListText(int id, int index) const {
    return FromQt(controls_.ListText(id, index));
}

int TableDialog::ListCurrent(int id) const {
    return controls_.ListCurrent(id);
}

void TableDialog::ListSelect(int id, int index) {
    controls_.ListSelect(id, index);
}

void TableDialog::SetFocus(int id) {
    if (QWidget* widget = controls_.Find(id)) widget->setFocus();
}

void TableDialog::SetProgressRange(int id, int low, int high) {
    controls_.SetProgressRange(id, low, high);
}

void TableDialog::SetProgress(int id, int position) {
    controls_.SetProgress(id, position);
}

void TableDialog::ShowMessage(const std::string& text, const std::string& caption) {
    // A second message replaces the first; with WA_DeleteOnClose the old box deletes itself, and
    // the QPointer then reads null.
    if (message_) message_->close();
    message_ =
        new QMessageBox(QMessageBox::Warning, ToQt(caption), ToQt(text), QMessageBox::Ok, this);
    message_->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the box window-modal and returns at once, so the logic and the tick go on.
    message_->open();
}

int TableDialog::RunChild(const DialogSpec& spec, DialogLogic& logic) {
    // The child lives on this stack frame with this dialog as parent, and it is destroyed when Run
    // returns.
    TableDialog child(spec, logic, this);
    return child.Run();
}

void TableDialog::End(int result) {
    // Lets Run return the result when End comes during Open, before exec was entered.
    ended_ = true;
    endResult_ = result;
    tick_.stop();
    logic_.Closing();
    done(result);
}

void TableDialog::reject() {
    // Escape does not close the dialog by itself: it stays open unless the logic answers
    // kEscapeCommand with End.
    logic_.Command(kEscapeCommand);
}

}  // namespace gw
