// Unpacking one archive of a downloaded set with an outside program, run as a child process:
// ".7z", ".7z.001" and ".zip" with 7zz (Debian package 7zip; 7z when 7zz is absent), RAR
// volumes ("name.part01.rar", "name.rar" with "name.r00"...) with unrar when it is installed,
// else with unar (Debian package unar). The archive is listed first, and nothing is extracted
// when an entry would land outside the target directory. The outcome is read from the
// program's exit status and its words, which must agree.
//
// Passwords are tried in the order given, each in a pass of its own; with none given, or when
// the archive needs none, the archive is extracted in one pass. A password never appears in a
// message.
//
// No state is shared between calls: the function may run on a thread of its own, and `stop`
// may be set from another thread to end a run promptly.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace gw {

enum class UnpackOutcome {
    kUnpacked,
    kWrongPassword,     // none of the passwords fits, or none was given for an encrypted archive
    kMissingVolume,     // message names the volume when a later one is there
    kCrcError,          // the data is damaged: a checksum failed, or the archive is cut short
    kDiskFull,          // no space left in the target
    kUnsafeEntry,       // message names the entry; nothing was extracted
    kNotInstalled,      // message names the Debian package to install
    kToolFailed,        // message holds the program's last lines, or how it ended
    kUnexpectedOutput,  // the exit status and the words do not agree
    kStopped,           // the stop flag ended the run
};

struct UnpackRequest {
    std::string directory;               // where the archive's volumes are
    std::string archive;                 // its first volume, a name in `directory`
    std::string target;                  // created if missing; same names are overwritten
    std::vector<std::string> passwords;  // candidates, in the order to try them
};

struct UnpackResult {
    UnpackOutcome outcome = UnpackOutcome::kToolFailed;
    std::string message;               // empty when unpacked
    std::vector<std::string> written;  // when unpacked: the files and links, relative to target
    std::vector<std::string> volumes;  // the archive's files in `directory`, first volume first
};

inline constexpr const char* kSevenZipNotInstalled = "7zz is not installed (Debian package 7zip)";
inline constexpr const char* kUnarNotInstalled = "unar is not installed (Debian package unar)";

// No progress is reported: 7zz and unrar draw theirs with backspaces, without a line end.
UnpackResult UnpackArchive(const UnpackRequest& request, const std::atomic<bool>& stop);

}  // namespace gw
