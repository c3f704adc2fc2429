/*
 * Records each engine call as an event and reads the events back. The static On functions, which
 * Table() hands to the engine, append to the single log from Get() under the mutex and wake every
 * waiter; a call that asks something then copies its hook under the lock and runs it outside. A
 * file event is appended before its hook answers and completed later by Decide, which finds it by
 * the index and generation Add returned. Lines and Summary format a copy taken by Events(), so no
 * formatting happens under the lock.
 */
#include "engine_event_log.h"

#include <algorithm>
#include <cstring>

#include "download/output_files.h"

namespace gw::test {
namespace {

// Merges the lambdas in TextLine into one visitor for std::visit; the deduction guide below lets
// it be built without naming the lambda types.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// Null becomes the empty string, so a null argument never reaches std::string's constructor.
std::string Text(const char* text) {
    return text ? text : "";
}

// Strips every trailing CR and LF, so a reply "200 ok\r\n" becomes "200 ok" and a detail line
// stays on one line.
std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// An empty name marks the end-of-post notice, printed as "end" with its lines field (the
// PostOutcome); a file whose hook has not yet answered shows "deciding".
std::string FileLine(const FileEvent& file) {
    const std::string worker = std::to_string(file.worker);
    if (file.name.empty()) {
        return "end " + worker + " " + file.group + " " + std::to_string(file.lines) + " " +
               file.path;
    }
    const std::string answer = file.result ? std::to_string(*file.result) : "deciding";
    return "file " + worker + " " + file.group + " " + file.name + " " +
           std::to_string(file.parts) + " " + std::to_string(file.lines) + " -> " + answer + " " +
           file.path;
}

// A file still being decided has no result and does not count, nor does one the hook rejected.
bool IsAcceptedFile(const FileEvent& file) {
    return !file.name.empty() && file.result && *file.result >= 0;
}

// The size check keeps events.begin() + from valid when `from` lies past the end.
bool StoppedSince(const std::vector<EngineEvent>& events, size_t from) {
    return from <= events.size() &&
           std::any_of(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(),
                       [](const EngineEvent& event) {
                           return std::holds_alternative<StoppedEvent>(event);
                       });
}

}  // namespace

std::string TextLine(const EngineEvent& event) {
    return std::visit(
        Overloaded{
            [](const ErrorEvent& e) {
                return "error " + std::to_string(e.code) + " " + e.text.value_or("(null)");
            },
            [](const StartedEvent&) { return std::string("started"); },
            [](const StoppedEvent&) { return std::string("stopped"); },
            [](const ServerEvent& e) { return "server " + e.host; },
            [](const DetailEvent& e) {
                return "detail " + e.command + " -> " + WithoutLineEnd(e.reply);
            },
            [](const GroupEvent& e) {
                return "group " + e.group + " " + std::to_string(e.first) + "-" +
                       std::to_string(e.last);
            },
            [](const SubjectEvent& e) {
                return "subject " + std::to_string(e.first) + "-" + std::to_string(e.last) + " " +
                       std::to_string(e.article) + " " + e.subject;
            },
            [](const FileEvent& e) { return FileLine(e); },
            [](const ProgressEvent& e) {
                return "progress " + std::to_string(e.worker) + " " + std::to_string(e.received) +
                       "/" + std::to_string(e.expected);
            },
        },
        event);
}

// posts_now rises with each accepted file and falls with each end notice: accepted, accepted, end,
// accepted gives 1, 2, 1, 2, so most_posts_at_once is 2. ends_when_stopped is overwritten at each
// stopped event, so the last one wins.
DownloadSummary Summarize(const std::vector<EngineEvent>& events) {
    DownloadSummary summary;
    int posts_now = 0;
    for (const EngineEvent& event : events) {
        if (const auto* error = std::get_if<ErrorEvent>(&event)) {
            summary.errors.push_back(*error);
        } else if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
            summary.progress_workers.insert(progress->worker);
        } else if (std::holds_alternative<StoppedEvent>(event)) {
            summary.ends_when_stopped = summary.ends.size();
        } else if (const auto* file = std::get_if<FileEvent>(&event)) {
            if (file->name.empty()) {
                summary.ends.push_back(*file);
                --posts_now;
            } else if (IsAcceptedFile(*file)) {
                // Counted from the call, not from the answer: a hook may hold its answer back.
                summary.starts.push_back(*file);
                summary.most_posts_at_once = std::max(summary.most_posts_at_once, ++posts_now);
            }
        }
    }
    return summary;
}

EngineEventLog& EngineEventLog::Get() {
    // The function-local static is initialized once, even with threads racing, and the object is
    // never deleted, so no destructor runs at exit.
    static EngineEventLog* const log = new EngineEventLog;
    return *log;
}

EngineCallbacks EngineEventLog::Table() {
    // Value-initialized, so any callback not assigned below stays null.
    EngineCallbacks table{};
    table.onError = OnError;
    table.onEngineStarted = OnStarted;
    table.onEngineStopped = OnStopped;
    table.onServer = OnServer;
    table.onDetail = OnDetail;
    table.onGroup = OnGroup;
    table.onSubject = OnSubject;
    table.onFile = OnFile;
    table.onProgress = OnProgress;
    return table;
}

void EngineEventLog::Reset() {
    MutexLock lock(mutex_);
    events_.clear();
    // Decide compares this generation, so an answer for an event from before the reset, whose
    // index now means nothing, is dropped.
    ++generation_;
    run_start_ = 0;
    // A callback that already copied a hook still runs that copy.
    group_hook_ = nullptr;
    subject_hook_ = nullptr;
    file_hook_ = nullptr;
    progress_hook_ = nullptr;
}

template <class Hook>
void EngineEventLog::Install(Hook EngineEventLog::*slot, Hook hook) {
    MutexLock lock(mutex_);
    this->*slot = std::move(hook);
}

template <class Hook>
Hook EngineEventLog::CopyOf(Hook EngineEventLog::*slot) const {
    MutexLock lock(mutex_);
    return this->*slot;
}

void EngineEventLog::SetGroupHook(GroupHook hook) {
    Install(&EngineEventLog::group_hook_, std::move(hook));
}

void EngineEventLog::SetSubjectHook(SubjectHook hook) {
    Install(&EngineEventLog::subject_hook_, std::move(hook));
}

void EngineEventLog::SetFileHook(FileHook hook) {
    Install(&EngineEventLog::file_hook_, std::move(hook));
}

void EngineEventLog::SetProgressHook(ProgressHook hook) {
    Install(&EngineEventLog::progress_hook_, std::move(hook));
}

void EngineEventLog::ExpectRun() {
    MutexLock lock(mutex_);
    // The index the next event will get.
    run_start_ = events_.size();
}

bool EngineEventLog::WaitForStop(std::chrono::milliseconds bound) const {
    // Read once under the lock and captured by value, since WaitUntil takes the lock again itself.
    size_t from = 0;
    {
        MutexLock lock(mutex_);
        from = run_start_;
    }
    return WaitUntil([from](const auto& events) { return StoppedSince(events, from); }, bound);
}

bool EngineEventLog::WaitUntil(const Condition& done, std::chrono::milliseconds bound) const {
    // The deadline is fixed up front so spurious wakeups do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    MutexLock lock(mutex_);
    while (!done(events_)) {
        if (changed_.wait_until(lock.native(), deadline) == std::cv_status::timeout) {
            // Checked once more on timeout, since an event may have arrived just before the
            // deadline.
            return done(events_);
        }
    }
    return true;
}

std::vector<EngineEvent> EngineEventLog::Events() const {
    MutexLock lock(mutex_);
    return events_;
}

// The default empty prefix keeps every line.
std::vector<std::string> EngineEventLog::Lines(std::string_view prefix) const {
    std::vector<std::string> lines;
    for (const EngineEvent& event : Events()) {
        std::string line = TextLine(event);
        if (line.starts_with(prefix)) lines.push_back(std::move(line));
    }
    return lines;
}

DownloadSummary EngineEventLog::Summary() const {
    return Summarize(Events());
}

std::pair<size_t, uint64_t> EngineEventLog::Add(EngineEvent event) {
    MutexLock lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
    // The index is taken under the same lock as the push, so concurrent Adds from workers cannot
    // shift it.
    return {events_.size() - 1, generation_};
}

void EngineEventLog::Decide(size_t index, uint64_t generation, int result, const char* path) {
    MutexLock lock(mutex_);
    // After a Reset the index may be past the end or name a different event.
    if (generation != generation_) return;
    FileEvent& file = std::get<FileEvent>(events_[index]);
    file.result = result;
    // strnlen stops at kOutputPathSize, so a path buffer without a terminator is not read beyond
    // it.
    file.path.assign(path, strnlen(path, kOutputPathSize));
    changed_.notify_all();
}

int EngineEventLog::OnError(int code, const char* text) {
    // A null text is kept apart from an empty one and printed as "(null)".
    Get().Add(ErrorEvent{code, text ? std::optional<std::string>(text) : std::nullopt});
    return 0;
}

int EngineEventLog::OnStarted() {
    Get().Add(StartedEvent{});
    return 0;
}

int EngineEventLog::OnStopped() {
    Get().Add(StoppedEvent{});
    return 0;
}

int EngineEventLog::OnServer(const char* host) {
    Get().Add(ServerEvent{Text(host)});
    return 0;
}

int EngineEventLog::OnDetail(const char* command, const char* reply) {
    Get().Add(DetailEvent{Text(command), Text(reply)});
    return 0;
}

int EngineEventLog::OnGroup(const char* group, uint64_t* first, uint64_t* last) {
    EngineEventLog& log = Get();
    // The range is recorded before the hook runs, since the hook may rewrite *first and *last
    // through the engine's pointers.
    log.Add(GroupEvent{Text(group), *first, *last});
    if (const GroupHook hook = log.CopyOf(&EngineEventLog::group_hook_)) hook(group, first, last);
    return 0;
}

int EngineEventLog::OnSubject(uint64_t first, uint64_t last, uint64_t article, char* subject) {
    EngineEventLog& log = Get();
    log.Add(SubjectEvent{first, last, article, Text(subject)});
    const SubjectHook hook = log.CopyOf(&EngineEventLog::subject_hook_);
    // Without a hook, 0 accepts the header line.
    return hook ? hook(article, subject) : 0;
}

int EngineEventLog::OnFile(const char* group, const char* subject, const char* name,
                           char* outputPath, int parts, uint32_t lines, int worker) {
    EngineEventLog& log = Get();
    FileEvent event{Text(group), Text(subject), Text(name), {}, parts, lines, worker, {}};
    // End-of-post notices bypass the file hook and are recorded complete, with result 0.
    if (event.name.empty()) {
        event.path.assign(outputPath, strnlen(outputPath, kOutputPathSize));
        event.result = 0;
        log.Add(std::move(event));
        return 0;
    }
    // Appended before the hook runs, so a waiter sees the file as deciding even while a hook holds
    // its answer back.
    const auto [index, generation] = log.Add(std::move(event));
    const FileHook hook = log.CopyOf(&EngineEventLog::file_hook_);
    const int result = hook ? hook(group, subject, name, outputPath) : -1;
    // A rejected file is recorded with an empty path, whatever the hook left in outputPath.
    log.Decide(index, generation, result, result < 0 ? "" : outputPath);
    return result;
}

int EngineEventLog::OnProgress(uint32_t received, uint32_t expected, int worker) {
    EngineEventLog& log = Get();
    log.Add(ProgressEvent{received, expected, worker});
    // Runs after the event is recorded, so a hook waiting on the log sees its own event.
    if (const ProgressHook hook = log.CopyOf(&EngineEventLog::progress_hook_)) hook(worker);
    return 0;
}

}  // namespace gw::test
