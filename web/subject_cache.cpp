/*
 * Caches subjects per directory, keyed by device and inode, and drops a directory's entries when
 * its own modification time or its DSC directory's differs from the times stored with them.
 * StateOf reads both times and the settled flag. Find and Store ignore a state that is not
 * settled, and both hold the mutex while they work.
 */
#include "web/subject_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace gw::web {
namespace {

// File timestamps advance in ticks of the coarse clock: a change younger than this may share
// its timestamp with a later one.
constexpr time_t kSettleSeconds = 2;

bool operator==(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string KeyOf(const DirectoryState& state) {
    return std::to_string(state.device) + ":" + std::to_string(state.inode);
}

}  // namespace

DirectoryState StateOf(int directoryFd) {
    DirectoryState state;
    struct stat info {};
    // A failed fstat returns the default state, whose settled is false, so nothing is found or
    // stored for it.
    if (fstat(directoryFd, &info) != 0) return state;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.modified = info.st_mtim;
    struct stat descriptions {};
    if (fstatat(directoryFd, "DSC", &descriptions, 0) == 0) {
        state.descriptionsModified = descriptions.st_mtim;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Both times must be more than two seconds old: a change at 100 s counts as settled from 103 s
    // on. A missing DSC directory keeps its time at zero, which always counts as old.
    state.settled = now.tv_sec - state.modified.tv_sec > kSettleSeconds &&
                    now.tv_sec - state.descriptionsModified.tv_sec > kSettleSeconds;
    return state;
}

std::optional<std::string> SubjectCache::Find(const DirectoryState& state,
                                              const std::string& name) {
    if (!state.settled) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto directory = directories_.find(KeyOf(state));
    if (directory == directories_.end() || !(directory->second.modified == state.modified) ||
        !(directory->second.descriptionsModified == state.descriptionsModified)) {
        return std::nullopt;
    }
    auto subject = directory->second.subjects.find(name);
    if (subject == directory->second.subjects.end()) return std::nullopt;
    return subject->second;
}

void SubjectCache::Store(const DirectoryState& state, const std::string& name,
                         const std::string& subject) {
    if (!state.settled) return;
    std::lock_guard lock(mutex_);
    const std::string key = KeyOf(state);
    // With 64 directories held, a new key clears them all rather than evicting one.
    if (directories_.size() >= kMaxDirectories && !directories_.contains(key)) {
        directories_.clear();
    }
    Directory& directory = directories_[key];
    if (!(directory.modified == state.modified) ||
        !(directory.descriptionsModified == state.descriptionsModified)) {
        directory = Directory{state.modified, state.descriptionsModified, {}};
    }
    // A full directory keeps its first 4096 subjects; emplace also leaves an existing name's
    // subject as it was.
    if (directory.subjects.size() < kMaxSubjectsPerDirectory) {
        directory.subjects.emplace(name, subject);
    }
}

}  // namespace gw::web
