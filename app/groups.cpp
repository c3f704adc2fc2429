/*
 * Keeps the subscribed newsgroups: reads and writes the subscription file, checks that a name can
 * serve as a group directory, and keeps SubscribedGroups' list in step with the engine's group
 * list. Load takes the file's path from the MODE key, keeps only safe names, and installs them by
 * flushing the engine's groups and re-adding each. Add and Remove change the engine and the local
 * list together, while MoveUp and MoveDown change only the local order. WriteSubscriptionFile
 * replaces the file through a temporary and keeps the previous contents as a backup.
 */
#include "app/groups.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "app/registry_access.h"
#include "app/registry_values.h"
#include "app/settings.h"
#include "app/view.h"
#include "engine/engine.h"

namespace gw {
namespace {

constexpr int kGroupsFileCapacity = 512;
constexpr const char* kNoGroupText = " Need at Least one Group in INI file ";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kGroupsDialog = "GROUPS";
constexpr const char* kTokenDelimiters = " \r\n";

std::string GroupsFilePath() {
    AppResult<RegConfig> mode = OpenKey(kModeKey);
    // Without the MODE key (loading has said why) the default file stands.
    if (!mode) return kDefaultGroupsFile;
    // The stored file name is read with a capacity of 512 and resolved by LocalPath.
    return LocalPath(ReadTextOrDefault(*mode, Row(Setting::kGroupsFile), kGroupsFileCapacity));
}

// Loops because write may accept fewer bytes than asked; zero or an error ends it with false.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace

// Refuses empty names, a leading '.', and any slash, backslash, space, control byte or DEL, so
// "alt.test" passes while ".." and "a/b" fail.
bool IsSafeGroupName(const std::string& name) {
    if (name.empty() || name.front() == '.') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || c == ' ' || byte < 0x20 || byte == 0x7F;
    });
}

// The extension is dropped only when its dot follows the last slash: "dir/groups.txt" gives
// "dir/groups.bak", "my.dir/groups" gives "my.dir/groups.bak".
std::string BackupPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + ".bak";
}

std::vector<std::string> ReadSubscriptionFile(const std::string& path) {
    std::vector<std::string> names;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Lines are cut to kMaxSubscriptionLine, blank lines skipped, and only the first token
        // kept: "  alt.test extra" gives "alt.test".
        line.resize(std::min(line.size(), kMaxSubscriptionLine));
        const size_t start = line.find_first_not_of(kTokenDelimiters);
        if (start == std::string::npos) continue;
        // When no delimiter follows, npos minus start still exceeds the remaining length, so
        // substr takes the rest of the line.
        names.push_back(line.substr(start, line.find_first_of(kTokenDelimiters, start) - start));
    }
    return names;
}

bool WriteSubscriptionFile(const std::string& path, const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + '\n';
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The data is synced before any rename; on failure the temporary goes and the current file is
    // untouched.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The old list becomes the backup while staying in place; then the new one replaces it in
    // one rename.
    const std::string backup = BackupPath(path);
    const std::string staged = backup + ".new";
    ::unlink(staged.c_str());
    // The hard link gives the current file a second name that is renamed over the backup while
    // path stays in place; with no file at path yet, no backup is made.
    if (::link(path.c_str(), staged.c_str()) == 0) ::rename(staged.c_str(), backup.c_str());
    // rename replaces the list in one step, so a reader finds either the old file or the new one.
    return ::rename(temporary.c_str(), path.c_str()) == 0;
}

int SubscribedGroups::Load(View& view, bool needed) {
    path_ = GroupsFilePath();
    names_.clear();
    for (std::string& name : ReadSubscriptionFile(path_)) {
        if (IsSafeGroupName(name)) names_.push_back(std::move(name));
    }
    // Runs even when no name survives, so after Load the engine's list matches names_, empty or
    // not.
    Install();
    if (names_.empty() && needed) {
        view.ShowMessage(kNoGroupText, kErrorCaption);
        view.OpenDialog(kGroupsDialog);
    }
    return static_cast<int>(names_.size());
}

bool SubscribedGroups::Add(const std::string& name) {
    if (!IsSafeGroupName(name)) return false;
    // Duplicates are refused before the engine is told, so Add never passes the engine a name
    // already in the list.
    if (std::find(names_.begin(), names_.end(), name) != names_.end()) return false;
    DE_AddGroup(name.c_str());
    names_.push_back(name);
    return true;
}

bool SubscribedGroups::Remove(size_t index) {
    if (index >= names_.size()) return false;
    DE_DelGroup(names_[index].c_str());
    names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool SubscribedGroups::MoveUp(size_t index) {
    // Index 0 cannot move up, and out-of-range indexes return false.
    if (index == 0 || index >= names_.size()) return false;
    std::swap(names_[index], names_[index - 1]);
    return true;
}

bool SubscribedGroups::MoveDown(size_t index) {
    // index + 1 >= size also refuses the last entry, which cannot move down.
    if (index + 1 >= names_.size()) return false;
    std::swap(names_[index], names_[index + 1]);
    return true;
}

// Flushing first and re-adding every name passes the engine the current local order, including
// moves made since the last Install.
void SubscribedGroups::Install() const {
    DE_FlushGroups();
    for (const std::string& name : names_) DE_AddGroup(name.c_str());
}

}  // namespace gw
