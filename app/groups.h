// The subscribed groups: the subscription file (one name a line, path in the "GROUPSFILE"
// value), loading it into the engine's group list at start-up, and the changes the "GROUPS"
// dialog makes. Group names become directory names, so a name that could lead outside the
// download directory is refused.
//
// GUI thread, while no engine run is in progress.
#pragma once

#include <string>
#include <vector>

#include "app/setting_table.h"

namespace gw {

class View;

inline constexpr const char* kDefaultGroupsFile = Row(Setting::kGroupsFile).textFallback;
inline constexpr size_t kMaxSubscriptionLine = 511;

// False for a name holding '/', '\', a control character or a blank, and for "", "." and ".."
// or a name starting with '.'.
bool IsSafeGroupName(const std::string& name);

// The path with its extension (from the last dot of the file name) replaced by ".bak".
std::string BackupPath(const std::string& path);

// The first token of every line; lines without one are skipped, duplicates kept.
std::vector<std::string> ReadSubscriptionFile(const std::string& path);

// Moves the file to its backup, then writes the names through a temporary file renamed into
// place, so that a crash leaves either the old or the new list. False when it failed.
bool WriteSubscriptionFile(const std::string& path, const std::vector<std::string>& names);

class SubscribedGroups {
  public:
    // Reads "GROUPSFILE" (writing the default back when missing) and the file, and installs
    // the names in the engine. With none while one is needed, tells the user and opens the
    // "GROUPS" dialog. Returns the number of subscriptions.
    int Load(View& view, bool needed = true);
    bool Save() const { return WriteSubscriptionFile(path_, names_); }

    // False for a name already subscribed or not a safe directory name.
    bool Add(const std::string& name);
    bool Remove(size_t index);
    bool MoveUp(size_t index);
    bool MoveDown(size_t index);
    // Replaces the engine's group list with these names, in order.
    void Install() const;

    const std::vector<std::string>& names() const { return names_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_ = kDefaultGroupsFile;
    std::vector<std::string> names_;
};

}  // namespace gw
