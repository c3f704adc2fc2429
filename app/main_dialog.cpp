#include "app/main_dialog.h"

namespace gw {
namespace {

using enum ControlKind;
using namespace style;

constexpr int kRowY0 = 160;
constexpr int kRowY1 = 173;
constexpr int kRowY2 = 186;

constexpr ControlSpec kMainControls[] = {
    {kNoId, kStatic, "Bytes Decoded:", 9, 3, 65, 7, kNone},
    {1001, kEdit, "", 10, 12, 68, 9, kReadOnly | kRightAligned | kNumbersOnly | kSunken},
    {kNoId, kStatic, "Current News Server:", 86, 2, 105, 8, kNone},
    {116, kListBox, "", 91, 11, 136, 10, kNone},
    {1004, kButton, "Skip Server", 230, 10, 41, 11, kNone},
    {kNoId, kStatic, "Transfer Status", 10, 21, 70, 8, kNone},
    {110, kListBox, "", 10, 29, 261, 40, kNone},
    {kRecordsGaugeId, kGauge, "Records", 10, 67, 261, 10, kNone},
    {kNoId, kStatic, "Current News Group:", 10, 78, 105, 8, kNone},
    {115, kListBox, "", 10, 87, 222, 10, kNone},
    {1021, kButton, "Skip Group", 235, 86, 37, 12, kNone},
    {kNoId, kStatic, "Downloading Files:", 11, 100, 70, 8, kNone},
    {108, kListBox, "", 10, 108, 222, 36, kNone},
    {101, kButton, "&Start", 242, 108, 30, 15, kNone},
    {104, kButton, "&Close", 242, 126, 30, 15, kNone},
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

constexpr MenuItemSpec kFileMenu[] = {{104, "&Exit"}};
constexpr MenuItemSpec kSetupMenu[] = {
    {450, "News &Servers.."},
    {1003, "News &Groups.."},
    {156, "Soc&ks Setup.."},
    {40002, "Settings.."},
    {kNoId, nullptr},
    {150, "Auto Startup mode"},
    {151, "Auto Shutdown mode"},
    {kNoId, nullptr},
    {112, "Auto/Manual mode"},
    {135, "Group Directories mode"},
    {40009, "File Descriptions"},
    {40008, "Recycle Servers"},
    {kNoId, nullptr},
    {117, "NNTP detail mode"},
    {kNoId, nullptr},
    {40004, "Web Server..."},
};
constexpr MenuItemSpec kHelpMenu[] = {{504, "&About"}, {40007, "How to Use"}};

constexpr MenuSpec kMainMenu[] = {
    {"&File", kFileMenu},
    {"Se&tup", kSetupMenu},
    {"&Help", kHelpMenu},
};

}  // namespace

const DialogSpec& MainDialog() {
    return kMain;
}

std::span<const MenuSpec> MainMenu() {
    return kMainMenu;
}

}  // namespace gw
