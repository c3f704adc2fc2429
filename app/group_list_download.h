// The server's full group list, fetched from server 0 on a thread of its own with
// DE_DownloadGroups and written to ./GROUPS.LST, one name a line. The list is written under a
// temporary name and put in place only when the server has sent all of it, so an interrupted
// download keeps the previous list. The names reach the GUI thread in batches: the dialog takes
// what has arrived on its timer; the download thread never touches a widget.
//
// One download at a time in the process (a second Start returns false). Start, Take and Stop
// belong to the GUI thread; Stop (and the destructor) asks the download to end and joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"

namespace gw {

inline constexpr const char* kGroupListFile = "./GROUPS.LST";

class GroupListDownload {
  public:
    // What arrived since the last Take.
    struct Progress {
        bool listStarted = false;  // the first name arrived: the old lines go
        std::vector<std::string> names;
        std::uint32_t count = 0;  // names received in all
        bool finished = false;    // the download ended, well or not
        bool complete = false;    // ... and the whole list is in the file
        std::string error;        // why it failed, for a message box
    };

    explicit GroupListDownload(std::string listPath = kGroupListFile);
    ~GroupListDownload();
    GroupListDownload(const GroupListDownload&) = delete;
    GroupListDownload& operator=(const GroupListDownload&) = delete;

    // Starts fetching; false when a download is already running in the process.
    bool Start();
    Progress Take();
    void Stop();
    bool running() const { return running_.load(); }

  private:
    void Run();
    std::string Fetch();
    int Line(const char* line);
    static int LineFunction(const char* line);

    const std::string listPath_;
    const std::string partPath_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    // 1 asks the download to end; it also cuts a read that waits on a silent server.
    std::atomic<int> stop_{0};
    // Only the download thread uses these while it runs.
    int fd_ = -1;
    std::uint32_t received_ = 0;

    Mutex mutex_;
    Progress pending_ GUARDED_BY(mutex_);
};

// The message shown when the group list could not be fetched, by the exception caught (a TLS
// refusal is told with the server's TlsRefusalText instead).
std::string GroupListError(std::exception_ptr failure);

}  // namespace gw
