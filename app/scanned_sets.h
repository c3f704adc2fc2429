// The files the scan's posts became in one run, gathered to find the sets among them: files of
// one group whose names share a base name with a PAR2 file ("name.par2", "name.vol03+04.par2",
// "name.part01.rar", "name.7z.001") are a set, handed on to be checked, repaired and unpacked
// at the end of the run.
//
// Thread-safe: the workers tell of their files, the engine thread ends the run.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "platform/thread_annotations.h"

namespace gw {

class ScannedSets {
  public:
    using SetHandler =
        std::function<void(const std::string& directory, const std::vector<std::string>& names)>;

    // Told of each set at the end of a run; none: the files are not gathered.
    void OnSet(SetHandler handler);
    // A file of the worker's post goes to `path` (in the group's directory).
    void FileStarted(int worker, const std::string& group, const std::string& path);
    // The worker's post has ended; only a completed one counts.
    void PostEnded(int worker, bool completed);
    // Hands on the sets of the run and forgets its files.
    void EndRun();

  private:
    Mutex mutex_;
    SetHandler handler_ GUARDED_BY(mutex_);
    struct Started {
        std::string group;
        std::vector<std::string> paths;
    };
    std::array<Started, kWorkerCount> started_ GUARDED_BY(mutex_);  // by worker
    // The run's completed files, by group and directory.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> files_
        GUARDED_BY(mutex_);
};

}  // namespace gw
