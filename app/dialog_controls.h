// The dialogs behind the menu, as logic without a toolkit: a DialogLogic reacts to its controls'
// commands and reaches them by id through DialogControls, which the Qt layer implements for a
// dialog built from its control table (and a test may implement without Qt).
//
// GUI thread only. The controls passed to Open stay valid until the dialog ends; a logic that
// runs threads stops and joins them in Closing, before its dialog goes away.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace gw {

struct DialogSpec;
class DialogLogic;

// The command a dialog gets for Escape or its caption's close box, as on the classic desktop.
inline constexpr int kEscapeCommand = 2;

class DialogControls {
  public:
    virtual ~DialogControls() = default;

    virtual std::string Text(int id) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    virtual bool Check(int id) const = 0;
    virtual void SetCheck(int id, bool checked) = 0;

    virtual void ListAdd(int id, const std::string& text) = 0;
    // Many lines at once, in order: one call for a whole batch.
    virtual void ListAddAll(int id, const std::vector<std::string>& lines) = 0;
    virtual void ListDelete(int id, int index) = 0;
    virtual void ListReset(int id) = 0;
    virtual int ListCount(int id) const = 0;
    virtual std::string ListText(int id, int index) const = 0;
    // The current line, -1 for none; selecting -1 clears it.
    virtual int ListCurrent(int id) const = 0;
    virtual void ListSelect(int id, int index) = 0;
    virtual void SetFocus(int id) = 0;

    virtual void SetProgressRange(int id, int low, int high) = 0;
    virtual void SetProgress(int id, int position) = 0;

    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // Runs another dialog modally, owned by this one; its result.
    virtual int RunChild(const DialogSpec& spec, DialogLogic& logic) = 0;
    // Ends this dialog with a result.
    virtual void End(int result) = 0;
};

class DialogLogic {
  public:
    virtual ~DialogLogic() = default;
    virtual void Open(DialogControls& controls) = 0;
    // A button, a check box, a double click in a list box, or kEscapeCommand.
    virtual void Command(int id) = 0;
    virtual void SelectionChanged(int /*id*/) {}
    virtual void TextChanged(int /*id*/) {}
    // The dialog's short timer, for logic that shows what its threads have done.
    virtual void Tick() {}
    // The dialog is going away; also called when it ended through End. Idempotent.
    virtual void Closing() {}
};

}  // namespace gw
