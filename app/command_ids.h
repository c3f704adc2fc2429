// The command ids of the main window's menu and buttons, each named once: the menu table, the
// settings table's mode toggles and the application's command handler all use these names.
//
// Constant data; any thread.
#pragma once

namespace gw::command {

inline constexpr int kStart = 101;
inline constexpr int kClose = 104;
inline constexpr int kAutoMode = 112;
inline constexpr int kDetailMode = 117;
inline constexpr int kDirectoryMode = 135;
inline constexpr int kAutoStart = 150;
inline constexpr int kAutoStop = 151;
inline constexpr int kSocks = 156;
inline constexpr int kServers = 450;
inline constexpr int kAbout = 504;
inline constexpr int kGroups = 1003;
inline constexpr int kSkipServer = 1004;
inline constexpr int kSkipGroup = 1021;
inline constexpr int kFirstSlot = 1215;
inline constexpr int kSettings = 40002;
inline constexpr int kWebServer = 40004;
inline constexpr int kHowToUse = 40007;
inline constexpr int kRecycleMode = 40008;
inline constexpr int kDescriptionsMode = 40009;
inline constexpr int kOpenNzb = 40010;
// Posted by the NZB watcher: a job ended, its file is to be moved on.
inline constexpr int kNzbJobEnded = 40011;
// Posted by the control server: jobs were queued or resumed, a run is to start unless one is in
// progress.
inline constexpr int kNzbJobsQueued = 40012;
inline constexpr int kControlServer = 40013;

}  // namespace gw::command
