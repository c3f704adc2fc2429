/*
 * Describes the main window as constant tables: its controls, the dialog holding them, and the
 * menu bar, which MainDialog and MainMenu return. Each control row gives an id, a kind, a caption,
 * four layout numbers and style flags. The worker area holds six buttons (1215–1220) and six
 * progress bars (1110–1115), set out as two columns of three rows.
 */
#include "app/main_dialog.h"

#include "app/command_ids.h"

namespace gw {
namespace {

using enum ControlKind;
using namespace style;

// The three row positions shared by both worker columns, so each button lines up with its progress
// bar.
constexpr int kRowY0 = 160;
constexpr int kRowY1 = 173;
constexpr int kRowY2 = 186;

// Rows with kNoId are fixed labels that no code refers to.
constexpr ControlSpec kMainControls[] = {
    {kNoId, kStatic, "Bytes Decoded:", 9, 3, 65, 7, kNone},
    {1001, kEdit, "", 10, 12, 68, 9, kReadOnly | kRightAligned | kNumbersOnly | kSunken},
    {kNoId, kStatic, "Current News Server:", 86, 2, 105, 8, kNone},
    {116, kListBox, "", 91, 11, 136, 10, kNone},
    {command::kSkipServer, kButton, "Skip Server", 230, 10, 41, 11, kNone},
    {kNoId, kStatic, "Transfer Status", 10, 21, 70, 8, kNone},
    {110, kListBox, "", 10, 29, 261, 40, kNone},
    {kRecordsGaugeId, kGauge, "Records", 10, 67, 261, 10, kNone},
    {kNoId, kStatic, "Current News Group:", 10, 78, 105, 8, kNone},
    {115, kListBox, "", 10, 87, 222, 10, kNone},
    {command::kSkipGroup, kButton, "Skip Group", 235, 86, 37, 12, kNone},
    {kNoId, kStatic, "Downloading Files:", 11, 100, 70, 8, kNone},
    {108, kListBox, "", 10, 108, 222, 36, kNone},
    {command::kStart, kButton, "&Start", 242, 108, 30, 15, kNone},
    {command::kClose, kButton, "&Close", 242, 126, 30, 15, kNone},
    {120, kScrollBar, "", 246, 143, 8, 14, kNone},
    {121, kListBox, "", 235, 145, 9, 10, kSorted},
    {kNoId, kStatic, "Files", 256, 145, 24, 9, kNone},
    {kNoId, kStatic, "Data Rate:", 11, 147, 91, 10, kNone},
    {kBpsGaugeId, kGauge, "Bps", 54, 146, 178, 10, kNone},
    {1215, kButton, "", 2, kRowY0, 61, 10, kNone},
    {1216, kButton, "", 2, kRowY1, 61, 10, kNone},
    {1217, kButton, "", 2, kRowY2, 61, 10, kNone},
    {1110, kProgress, "", 65, kRowY0, 73, 10, kNone},
    {1111, kProgress, "", 65, kRowY1, 73, 10, kNone},
    {1112, kProgress, "", 65, kRowY2, 73, 10, kNone},
    {1218, kButton, "", 144, kRowY0, 61, 10, kNone},
    {1219, kButton, "", 144, kRowY1, 61, 10, kNone},
    {1220, kButton, "", 144, kRowY2, 61, 10, kNone},
    {1113, kProgress, "", 207, kRowY0, 73, 10, kNone},
    {1114, kProgress, "", 207, kRowY1, 73, 10, kNone},
    {1115, kProgress, "", 207, kRowY2, 73, 10, kNone},
    {kNoId, kStatic, "Click Button to Abort Download", 95, 197, 103, 8, kCentered | kStaticEdge},
};

constexpr DialogSpec kMain = {"MAIN", "Gleanwire", 282, 207, kMainControls};

// Entries with kNoId and no text sit between groups of items. "&Exit" sends the same
// command::kClose as the Close button.
constexpr MenuItemSpec kFileMenu[] = {
    {command::kOpenNzb, "Open NZB..."},
    {kNoId, nullptr},
    {command::kClose, "&Exit"},
};
constexpr MenuItemSpec kSetupMenu[] = {
    {command::kServers, "News &Servers.."},
    {command::kGroups, "News &Groups.."},
    {command::kSocks, "Soc&ks Setup.."},
    {command::kSettings, "Settings.."},
    {kNoId, nullptr},
    {command::kAutoStart, "Auto Startup mode"},
    {command::kAutoStop, "Auto Shutdown mode"},
    {kNoId, nullptr},
    {command::kAutoMode, "Auto/Manual mode"},
    {command::kDirectoryMode, "Group Directories mode"},
    {command::kDescriptionsMode, "File Descriptions"},
    {command::kRecycleMode, "Recycle Servers"},
    {kNoId, nullptr},
    {command::kDetailMode, "NNTP detail mode"},
    {kNoId, nullptr},
    {command::kWebServer, "Web Server..."},
    {command::kControlServer, "Control Server..."},
};
constexpr MenuItemSpec kHelpMenu[] = {{command::kAbout, "&About"},
                                      {command::kHowToUse, "How to Use"}};

constexpr MenuSpec kMainMenu[] = {
    {"&File", kFileMenu},
    {"Se&tup", kSetupMenu},
    {"&Help", kHelpMenu},
};

}  // namespace

// Returns a reference to a constant table that lasts for the whole program.
const DialogSpec& MainDialog() {
    return kMain;
}

std::span<const MenuSpec> MainMenu() {
    return kMainMenu;
}

}  // namespace gw
