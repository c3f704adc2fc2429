// The two front ends the program can run, as main() sees them. The headless runner lives here;
// the desktop window lives in a module of its own (gui/), which main() loads only to open the
// window, so that a headless run never loads Qt.
#pragma once

#include <string>
#include <vector>

namespace gw {

// Exit codes of the program.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNotStarted = 1;  // no server, no group, or the engine refused
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoSettings = 3;  // the settings could not be read
inline constexpr int kExitNoDisplay = 4;
// --nzb: a file of these NZB jobs did not complete (damaged, failed, not reached), or an NZB
// file could not be read.
inline constexpr int kExitNzbIncomplete = 5;
// A set of posts found by the scan could not be repaired or unpacked.
inline constexpr int kExitSetFailed = 6;

// False (with a message on standard error) when the registry file cannot be opened.
bool SettingsReadable();

// One engine run with the stored settings, reported on the terminal; returns an exit code. With
// NZB files, they are queued first, and the run needs no subscribed group.
int RunHeadless(const std::vector<std::string>& nzbFiles = {});

// The long-running service without a window, until SIGTERM or SIGINT; returns an exit code.
int RunService();
// Prints "API key: <key>", making the key when there is none; returns an exit code.
int ShowApiKey();
// Stores the page's login: the user name, and the hash of the password read from standard input
// (one line); returns an exit code.
int SetLogin(const std::string& user);

// The window module, found beside the program, and its entry point: the Qt main window until it
// is closed; returns an exit code. Declared with C linkage as `WindowEntry`.
inline constexpr const char* kWindowModule = "gleanwire-window.so";
inline constexpr const char* kWindowEntryName = "gw_RunDesktop";
using WindowEntry = int (*)(int argc, char** argv);

}  // namespace gw
