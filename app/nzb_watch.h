// The watched directory of NZB files (the NZBDIR setting). Each look queues the NZB files that
// lie directly in it and have stopped growing: each is moved to queued/ first and added from
// there; one the queue refuses moves on to failed/, with the reason in the status log. When a
// job made from queued/ ends, its file moves to done/ (completed) or failed/ (damaged or
// failed). A file that cannot be moved to queued/ stays and is tried again at each look, its
// problem said once. A move never replaces a file: a name already taken gets " (2)", " (3)", ...
// before its extension.
//
// GUI thread, except that the queue tells of an ended job on a worker's thread: the watcher
// keeps the news and posts command::kNzbJobEnded, and the move happens on the GUI thread in
// MoveEndedJobs. Destroy it only while no run is in progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "nzb/nzb_queue.h"
#include "platform/expected.h"
#include "platform/thread_annotations.h"

namespace gw {

class StatusBoard;

// A file name ending in ".nzb" or ".nzb.gz", in any case.
bool IsNzbFileName(std::string_view name);

// Writes an NZB document that came some other way (the control server) into the watched
// directory's queued/ as a new file under the first free form of `fileName` (a bare name), so
// that it moves on to done/ or failed/ like a watched file when its job ends. The path, or why
// not.
Expected<std::string, std::string> WriteQueuedNzb(const std::string& directory,
                                                  const std::string& fileName,
                                                  const std::string& document);

class NzbWatch {
  public:
    static constexpr std::chrono::seconds kLookInterval{5};

    NzbWatch(NzbQueue& queue, StatusBoard& board);
    ~NzbWatch();
    NzbWatch(const NzbWatch&) = delete;
    NzbWatch& operator=(const NzbWatch&) = delete;

    // One look at `directory`: queues each settled NZB file as a job under `downloadPath` and
    // returns how many were queued. A file seen for the first time has settled when it was last
    // written a look interval ago or more; one seen before, when its size is what the last look
    // found. The first look also moves on the files of jobs that ended while no watcher was told.
    int Look(const std::string& directory, const std::string& downloadPath);
    // Moves the files of the jobs that ended since the last call.
    void MoveEndedJobs(const std::string& directory);

  private:
    void JobEnded(const NzbJobStatus& status);
    void MoveEndedJob(const NzbJobStatus& status, const std::string& directory);
    bool Queue(const std::string& directory, const std::string& name,
               const std::string& downloadPath);
    // The names of the directory's NZB files that have settled, sorted; the others wait.
    std::vector<std::string> SettledFiles(const std::string& directory);
    bool Settled(const std::string& path, const std::string& name, std::uintmax_t size);
    // Says a problem of this look in the status log, unless the last look had it too: one that
    // lasts is said once, not every few seconds.
    void Problem(const std::string& text);

    NzbQueue& queue_;
    StatusBoard& board_;
    bool looked_ = false;
    // The size of each file that waited at the last look, by name.
    std::map<std::string, std::uintmax_t> waiting_;
    std::set<std::string> problemsSaid_;  // at the last look
    std::set<std::string> problemsNow_;
    Mutex mutex_;
    std::vector<NzbJobStatus> ended_ GUARDED_BY(mutex_);
};

}  // namespace gw
