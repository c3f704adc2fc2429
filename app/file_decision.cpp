/*
 * Decides whether onFile should fetch one output file and returns that choice together with every
 * message for the user, as (list box, line) pairs. DecideFile estimates the size from the line
 * count and checks it against the rules. It then reduces the posted name to its last path
 * component and, when per-group directories are on, checks the group name. Next it builds the
 * output and description paths, refuses any that would not fit the engine's buffer, and refuses a
 * file already on disk. Only after all these checks does it create directories, optionally write
 * the description, and set fetch with the path.
 */
#include "app/file_decision.h"

#include <sys/stat.h>

#include <array>
#include <cstdarg>
#include <cstdio>

#include "download/download_layout.h"
#include "app/groups.h"
#include "app/view.h"

namespace gw {
namespace {

constexpr size_t kLineCapacity = 1024;
constexpr std::uint32_t kBytesPerKilobyte = 1024;

// Formats into a fixed 1024-byte buffer; vsnprintf truncates longer text, so a very long file or
// group name only cuts the message short.
__attribute__((format(printf, 3, 4))) void Say(FileDecision& decision, int listBox,
                                               const char* format, ...) {
    std::array<char, kLineCapacity> line{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(line.data(), line.size(), format, args);
    va_end(args);
    decision.lines.emplace_back(listBox, line.data());
}

// Keeps what follows the last slash, backslash or colon, so "a/b\\c:d.jpg" gives "d.jpg"; a name
// ending in a separator gives an empty string, which DecideFile refuses.
std::string BaseName(const std::string& name) {
    const size_t cut = name.find_last_of("\\/:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// lstat, so a symbolic link at the path counts as present even when its target is missing.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// False (and the reason logged) for sizes outside the limits.
bool WithinLimits(const DownloadRules& rules, const std::string& fileName, std::uint32_t estimate,
                  FileDecision& decision) {
    // kNoLimit turns the upper check off and a minimum of 0 the lower one; the size is shown in
    // truncated kilobytes, so 2,000 bytes prints as 1k.
    if (rules.maxFileSize != kNoLimit && estimate > rules.maxFileSize) {
        Say(decision, kFileList, "%-25s Ignored - too big %uk ", fileName.c_str(),
            estimate / kBytesPerKilobyte);
        return false;
    }
    if (rules.minFileSize != 0 && estimate < rules.minFileSize) {
        Say(decision, kFileList, "%-25s Ignored - too small %u Bytes ", fileName.c_str(), estimate);
        return false;
    }
    return true;
}

}  // namespace

FileDecision DecideFile(const DownloadRules& rules, const std::string& group,
                        const std::string& subject, const std::string& fileName, int parts,
                        std::uint32_t lines) {
    FileDecision decision;
    // Only an estimate at 45 bytes per line: 1,000 lines give 45,000 bytes.
    const std::uint32_t estimate = lines * kBytesPerLine;
    if (!WithinLimits(rules, fileName, estimate, decision)) {
        // Size refusals are marked onPurpose, unlike the name, group and path refusals below,
        // which leave both flags false.
        decision.onPurpose = true;
        return decision;
    }
    decision.fileName = BaseName(fileName);
    if (decision.fileName.empty() || decision.fileName == "." || decision.fileName == "..") {
        Say(decision, kStatusLog, "File name unusable, skipped: %s", fileName.c_str());
        return decision;
    }
    if (rules.groupDirectories && !IsSafeGroupName(group)) {
        Say(decision, kStatusLog, "Group name unusable as a directory, skipped: %s", group.c_str());
        return decision;
    }
    const std::string directory =
        OutputDirectory(rules.downloadPath, group, rules.groupDirectories);
    const std::string path = JoinPath(directory, decision.fileName);
    const std::string description = DescriptionPath(directory, decision.fileName);
    // Both paths must leave room for the terminating NUL in the engine's 512-byte buffer, hence >=
    // rather than >.
    if (path.size() >= kOutputPathCapacity || description.size() >= kOutputPathCapacity) {
        Say(decision, kStatusLog, "Path too long, file skipped: %s", path.c_str());
        return decision;
    }
    if (Exists(path)) {
        Say(decision, kFileList, "File: %s Already on Disk", decision.fileName.c_str());
        decision.onPurpose = true;
        return decision;
    }
    // Directories and the description file are made only after every check has passed, so a
    // refused file leaves nothing on disk.
    MakeOutputDirectories(directory);
    if (rules.saveDescriptions) WriteDescriptionFile(description, subject);
    Say(decision, kFileList, "%-25s %8u Bytes %2u Part(s)", decision.fileName.c_str(), estimate,
        static_cast<unsigned>(parts));
    Say(decision, kStatusLog, "File: %-25s Found Downloading", decision.fileName.c_str());
    // outputPath is set only here, together with fetch.
    decision.outputPath = path;
    decision.fetch = true;
    return decision;
}

}  // namespace gw
