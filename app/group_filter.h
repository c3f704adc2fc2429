// The filter of the "GROUPS" dialog, on a thread of its own: loads the server's group list from
// its file (sorted by name), then shows the names that contain the filter text (exact case;
// any text starting with '*', and an empty one, show every name). A new filter text abandons
// the walk in progress. Each dialog has its own filter and its own copy of the list.
//
// SetFilter, Reload, Take and Stop belong to the GUI thread; Stop (and the destructor) ends the
// thread and joins it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"

namespace gw {

class GroupFilter {
  public:
    // The first filter text is "*".
    explicit GroupFilter(std::string listPath);
    ~GroupFilter();
    GroupFilter(const GroupFilter&) = delete;
    GroupFilter& operator=(const GroupFilter&) = delete;

    void Start();
    void SetFilter(const std::string& text);
    // Reads the list file again (after a download) and filters it anew.
    void Reload();
    // The newest finished walk not yet taken; none while the list file could not be read.
    std::optional<std::vector<std::string>> Take();
    // Names loaded from the file so far.
    std::uint32_t loaded() const { return loaded_.load(); }
    void Stop();

  private:
    void Run();
    void Load();
    // The names matching the text; none when a newer filter came in meanwhile.
    std::optional<std::vector<std::string>> Walk(const std::string& text, std::uint64_t generation);

    const std::string listPath_;
    std::thread thread_;
    std::atomic<std::uint32_t> loaded_{0};
    std::atomic<std::uint64_t> generation_{1};  // counts filter changes and reloads
    std::vector<std::string> names_;            // the filter thread's own
    bool listRead_ = false;                     // the filter thread's own

    Mutex mutex_;
    std::condition_variable wake_;
    std::string filter_ GUARDED_BY(mutex_) = "*";
    bool reload_ GUARDED_BY(mutex_) = true;
    bool stop_ GUARDED_BY(mutex_) = false;
    std::optional<std::vector<std::string>> result_ GUARDED_BY(mutex_);
};

// True when the name is shown for the filter text.
bool MatchesFilter(const std::string& name, const std::string& filter);

}  // namespace gw
