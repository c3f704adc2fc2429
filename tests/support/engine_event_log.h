// The tests' one recorder of the engine's events. Its event table (Table()) appends every call
// the engine makes to a process-wide log, in the order of the calls; engine tests read the log
// as text lines, download tests as a summary of the downloads. Hooks let a test answer the
// calls that ask something (group range, subject, file path) or act on progress.
//
// Threads: the engine calls in from its own thread and from the download workers, possibly at
// the same time; every member may be called from any thread. Hooks are set before a run; they
// are called outside the log's lock, so a hook may read the log or wait on it. The log is never
// destroyed: an engine thread may still report after a failed test has moved on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/engine.h"
#include "platform/thread_annotations.h"

namespace gw::test {

// Bound on a wait for the end of a run.
inline constexpr std::chrono::seconds kRunBound{60};

struct ErrorEvent {
    int code;
    std::optional<std::string> text;  // none for a null text
};
struct StartedEvent {};
struct StoppedEvent {};
struct ServerEvent {
    std::string host;
};
struct DetailEvent {
    std::string command;
    std::string reply;  // as read, line end included
};
struct GroupEvent {
    std::string group;
    uint64_t first;  // the range the engine offered, before the hook
    uint64_t last;
};
struct SubjectEvent {
    uint64_t first;
    uint64_t last;
    uint64_t article;
    std::string subject;  // before the hook
};
// A file about to be created, or (empty name) the end-of-post notice.
struct FileEvent {
    std::string group;
    std::string subject;
    std::string name;  // empty in the end-of-post notice
    std::string path;  // written by the file hook; the post's last file in the end-of-post notice
    int parts;
    uint32_t lines;  // the post's PostOutcome in the end-of-post notice
    int worker;
    std::optional<int> result;  // what onFile answered; none while the file hook decides
};
struct ProgressEvent {
    uint32_t received;
    uint32_t expected;
    int worker;
};

using EngineEvent = std::variant<ErrorEvent, StartedEvent, StoppedEvent, ServerEvent, DetailEvent,
                                 GroupEvent, SubjectEvent, FileEvent, ProgressEvent>;

// "error 3 alt.one", "subject 1-4 1 A", "stopped", ...
std::string TextLine(const EngineEvent& event);

// What the events of the download workers add up to.
struct DownloadSummary {
    std::vector<ErrorEvent> errors;
    std::vector<FileEvent> starts;  // files the file hook accepted
    std::vector<FileEvent> ends;    // end-of-post notices
    std::set<int> progress_workers;
    // Most accepted files at once whose post had not ended yet. A file counts from its onFile
    // call, so a file hook that holds its answer back does not hide an overlap.
    int most_posts_at_once = 0;
    // End-of-post notices before the last onEngineStopped.
    size_t ends_when_stopped = 0;
};
DownloadSummary Summarize(const std::vector<EngineEvent>& events);

class EngineEventLog {
  public:
    // May change the range to scan.
    using GroupHook = std::function<void(const char* group, uint64_t* first, uint64_t* last)>;
    // Negative rejects the header line; the subject may be shortened in place.
    using SubjectHook = std::function<int(uint64_t article, char* subject)>;
    // Negative skips the file, otherwise the full path goes into outputPath (kOutputPathSize
    // bytes). Without a hook every file is skipped. Not called for end-of-post notices.
    using FileHook = std::function<int(const char* group, const char* subject, const char* name,
                                       char* outputPath)>;
    using ProgressHook = std::function<void(int worker)>;
    using Condition = std::function<bool(const std::vector<EngineEvent>& events)>;

    static EngineEventLog& Get();
    // The event functions that record into Get().
    static EngineCallbacks Table();

    // Forgets every event and every hook.
    void Reset();
    void SetGroupHook(GroupHook hook);
    void SetSubjectHook(SubjectHook hook);
    void SetFileHook(FileHook hook);
    void SetProgressHook(ProgressHook hook);

    // Called before a run starts, so that WaitForStop waits for the end of that run and not of
    // an earlier one.
    void ExpectRun();
    // True once the run has called onEngineStopped; false after the bound.
    bool WaitForStop(std::chrono::milliseconds bound = kRunBound) const;
    // True once `done` holds for the events (checked under the log's lock after every event);
    // false after the bound.
    bool WaitUntil(const Condition& done, std::chrono::milliseconds bound) const;

    std::vector<EngineEvent> Events() const;
    // The text lines of the events, those that start with `prefix`.
    std::vector<std::string> Lines(std::string_view prefix = {}) const;
    DownloadSummary Summary() const;

  private:
    EngineEventLog() = default;

    // Appends; the event's index and the log's generation, by which Decide finds it again.
    std::pair<size_t, uint64_t> Add(EngineEvent event);
    // Records the file hook's answer in the file event Add returned, unless the log was reset.
    void Decide(size_t index, uint64_t generation, int result, const char* path);
    template <class Hook>
    void Install(Hook EngineEventLog::*slot, Hook hook);
    template <class Hook>
    Hook CopyOf(Hook EngineEventLog::*slot) const;

    static int OnError(int code, const char* text);
    static int OnStarted();
    static int OnStopped();
    static int OnServer(const char* host);
    static int OnDetail(const char* command, const char* reply);
    static int OnGroup(const char* group, uint64_t* first, uint64_t* last);
    static int OnSubject(uint64_t first, uint64_t last, uint64_t article, char* subject);
    static int OnFile(const char* group, const char* subject, const char* name, char* outputPath,
                      int parts, uint32_t lines, int worker);
    static int OnProgress(uint32_t received, uint32_t expected, int worker);

    mutable Mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<EngineEvent> events_ GUARDED_BY(mutex_);
    uint64_t generation_ GUARDED_BY(mutex_) = 0;  // counts Reset calls
    size_t run_start_ GUARDED_BY(mutex_) = 0;     // index of the expected run's first event
    GroupHook group_hook_ GUARDED_BY(mutex_);
    SubjectHook subject_hook_ GUARDED_BY(mutex_);
    FileHook file_hook_ GUARDED_BY(mutex_);
    ProgressHook progress_hook_ GUARDED_BY(mutex_);
};

}  // namespace gw::test
