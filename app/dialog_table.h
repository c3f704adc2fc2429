// Dialogs and menus as data, the way a resource file holds them: one table of controls per
// dialog (id, kind, text, position and size in dialog units, style flags) and one table of
// menu items per menu. The gui library builds widgets from these tables; handlers reach the
// controls by id. Plain constant data; any thread.
#pragma once

#include <span>

namespace gw {

inline constexpr int kNoId = -1;

enum class ControlKind {
    kStatic,
    kEdit,
    kListBox,
    kButton,
    kScrollBar,
    kProgress,
    kGauge,
    kCheckBox,
    kGroupBox,
};

// Style flags, combined with |.
namespace style {
inline constexpr unsigned kNone = 0;
inline constexpr unsigned kReadOnly = 1u << 0;
inline constexpr unsigned kRightAligned = 1u << 1;
inline constexpr unsigned kNumbersOnly = 1u << 2;
inline constexpr unsigned kSunken = 1u << 3;
inline constexpr unsigned kSorted = 1u << 4;
inline constexpr unsigned kCentered = 1u << 5;
inline constexpr unsigned kStaticEdge = 1u << 6;
// Edits: input shown masked; several lines. Statics: text wrapped onto further lines.
inline constexpr unsigned kPassword = 1u << 7;
inline constexpr unsigned kMultiLine = 1u << 8;
// List boxes: several items may be selected.
inline constexpr unsigned kExtendedSelection = 1u << 9;
// Read-only edits: still take the focus, so their text can be selected and copied.
inline constexpr unsigned kSelectable = 1u << 10;
}  // namespace style

struct ControlSpec {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, width, height;  // dialog units
    unsigned styles;
};

struct DialogSpec {
    const char* name;
    const char* caption;
    int width, height;  // dialog units
    std::span<const ControlSpec> controls;
};

// One menu item; a null text is a separator.
struct MenuItemSpec {
    int id;
    const char* text;
};

struct MenuSpec {
    const char* title;
    std::span<const MenuItemSpec> items;
};

}  // namespace gw
