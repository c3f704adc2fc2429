// The main window "MAIN": its controls and its menu. The ids, texts and commands are the
// contract the application's handlers rely on.
#pragma once

#include <span>

#include "app/dialog_table.h"

namespace gw {

// The two gauges have no id in the template; these are our own handles for them.
inline constexpr int kRecordsGaugeId = 9001;
inline constexpr int kBpsGaugeId = 9002;

inline constexpr int kBytesDecodedId = 1001;
inline constexpr int kStartButtonId = 101;
inline constexpr int kThreadScrollId = 120;
inline constexpr int kFirstSlotButtonId = 1215;
inline constexpr int kFirstSlotProgressId = 1110;

inline constexpr int kInitialRecordsMaximum = 100;
inline constexpr int kInitialBpsGaugeMaximum = 10000;

const DialogSpec& MainDialog();
std::span<const MenuSpec> MainMenu();

}  // namespace gw
