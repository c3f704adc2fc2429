// The two front ends the program can run, as main() sees them. The desktop window lives in the
// gui library, which implements RunDesktop; the headless runner lives here.
#pragma once

namespace gw {

// Exit codes of the program.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNotStarted = 1;  // no server, no group, or the engine refused
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoSettings = 3;  // the settings could not be read
inline constexpr int kExitNoDisplay = 4;

// False (with a message on standard error) when the registry file cannot be opened.
bool SettingsReadable();

// One engine run with the stored settings, reported on the terminal; returns an exit code.
int RunHeadless();

// The Qt main window until it is closed; returns an exit code.
int RunDesktop(int argc, char** argv);

}  // namespace gw
