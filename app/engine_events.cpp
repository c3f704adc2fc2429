/*
 * Adapts the download engine's callbacks to the application: log lines, gauges, per-worker file
 * names, the subject ledger and the scanned-set tracker. Every callback goes through Guarded,
 * which reads the sink installed by InstallEventSink and drops the event while none is installed.
 * OnFile decides whether a post's file is fetched, and the engine later reports the end of that
 * post through OnFile with an empty file name. refusedOnPurpose passes a per-worker flag between
 * those two calls, so a post refused on purpose can still be settled as complete.
 */
#include "app/engine_events.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "download/download_layout.h"
#include "app/file_decision.h"
#include "app/groups.h"

namespace gw {
namespace {

// Longer lines are cut to 1023 characters plus the terminator by vsnprintf and snprintf.
constexpr size_t kLineCapacity = 1024;

// The release store in InstallEventSink pairs with the acquire load in Guarded, so a handler sees
// a fully built sink.
std::atomic<EventSink*> installed{nullptr};

// Every handler runs through here: with no sink installed (before start-up, or after the
// application has gone) an event is dropped.
template <auto Handler, typename... Args>
int Guarded(Args... args) {
    EventSink* sink = installed.load(std::memory_order_acquire);
    return sink != nullptr ? Handler(*sink, args...) : 0;
}

__attribute__((format(printf, 3, 4))) void Log(EventSink& sink, int listBox, const char* format,
                                               ...) {
    std::array<char, kLineCapacity> line{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(line.data(), line.size(), format, args);
    va_end(args);
    sink.board.AppendLine(listBox, line.data());
}

// Codes 0 to 8 have fixed texts, and only 3 and 5 insert the engine's text. The named codes pass
// that text through unchanged, and any other code gets null, so its event is dropped.
const char* ErrorFormat(int code) {
    switch (code) {
        case 0:
            return "Unable to Connect to Server Trying Again";
        case 1:
            return "Thread Unable to Connect to Server - Trying Again";
        case 2:
            return "Unable to resolve Server name";
        case 3:
            return "Unable to Select Group: %s";
        case 4:
            return "Server Claims to but doesn't have requested post";
        case 5:
            return "Error Decoding File: %s";
        case 6:
            return "File System error";
        case 7:
            return "Unable to Allocate Ram";
        case 8:
            return "Unable to Authenticate connection";
        case kErrorWorkingFile:
        case kErrorTlsRefused:
        case kErrorNzbFile:
        case kErrorServerDown:
        case kNzbArticleSources:
        case kServerPipelining:
            return "%s";
        default:
            return nullptr;
    }
}

int OnError(EventSink& sink, int code, const char* text) {
    const char* format = ErrorFormat(code);
    if (format == nullptr) return 0;
    std::array<char, kLineCapacity> line{};
    // A null text is printed as empty; formats without %s ignore it.
    std::snprintf(line.data(), line.size(), format, text ? text : "");
    sink.board.AppendLine(kStatusLog, line.data());
    return 0;
}

int OnEngineStarted(EventSink& sink) {
    Log(sink, kStatusLog, "Starting Download Engine");
    return 0;
}

int OnEngineStopped(EventSink& sink) {
    Log(sink, kStatusLog, "Stopping Download Engine");
    // With autoStop set, the end of a run also posts a close command to the window.
    if (sink.settings.Rules()->autoStop) sink.board.PostCommand(kCloseCommand);
    sink.board.SetStartText("Start");
    sink.ledger.EndRun();
    // Handed on before the run is seen as ended, so that the way out waits for their check.
    sink.scannedSets.EndRun();
    // running is cleared only after the ledger and the scanned sets have ended their run, then
    // Wake lets a waiter see it.
    sink.running.store(false);
    sink.board.Wake();
    return 0;
}

int OnServer(EventSink& sink, const char* host) {
    sink.board.AppendLine(kServerBox, host ? host : "");
    return 0;
}

int OnDetail(EventSink& sink, const char* command, const char* reply) {
    // With detail off, commands and replies are not logged at all.
    if (!sink.settings.Rules()->detail) return 0;
    Log(sink, kStatusLog, "%s", command ? command : "");
    // The reply comes with its line end, which is no part of the line shown.
    std::string_view shown = reply ? reply : "";
    while (shown.ends_with('\n') || shown.ends_with('\r')) shown.remove_suffix(1);
    Log(sink, kStatusLog, "%.*s", static_cast<int>(shown.size()), shown.data());
    return 0;
}

// The Records gauge counts in 32 bits; article numbers need 64.
std::uint32_t GaugeCount(std::uint64_t count) {
    // Clamps rather than wraps: a count of 2^32 + 5 shows as 4294967295, not as 5.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
}

int OnGroup(EventSink& sink, const char* group, std::uint64_t* first, std::uint64_t* last) {
    const auto rules = sink.settings.Rules();
    if (rules->detail) {
        Log(sink, kGroupBox, "%s %6" PRIu64 " %6" PRIu64, group, *first, *last);
    } else {
        Log(sink, kGroupBox, "%s", group);
    }
    // Setting first to 1 and last to 0 leaves an empty range, so no headers of that group are
    // fetched and the gauge gets 0.
    if (rules->groupDirectories && !IsSafeGroupName(group)) {
        Log(sink, kStatusLog, "Group name unusable as a directory, skipped: %s", group);
        *first = 1;
        *last = 0;
        sink.board.SetRecordsRange(0);
        return 0;
    }
    // Keeps only the newest maxRecords articles: with first 100, last 1000 and a limit of 400,
    // first becomes 600 and 400 headers are counted.
    if (rules->maxRecords != kNoLimit && *last - *first > rules->maxRecords) {
        *first = *last - rules->maxRecords;
    }
    Log(sink, kStatusLog, "Downloading  %" PRIu64 " Headers", *last - *first);
    if (rules->groupDirectories) {
        // The group's directory is made before any of its files is decided.
        MakeOutputDirectories(OutputDirectory(rules->downloadPath, group, true));
    }
    sink.board.SetRecordsRange(GaugeCount(*last - *first));
    return 0;
}

int OnSubject(EventSink& sink, std::uint64_t first, std::uint64_t, std::uint64_t article,
              char* subject) {
    // The gauge counts from the group's first article, on the same scale as the range set in
    // OnGroup.
    sink.board.SetRecordsValue(GaugeCount(article - first));
    if (sink.ledger.closed()) return 0;
    // The subject is cut in the engine's own buffer, so the ledger, the log and the engine all see
    // the shortened text.
    if (std::strlen(subject) > kMaxSubjectLength) subject[kMaxSubjectLength] = '\0';
    switch (sink.ledger.Offer(subject)) {
        case SubjectLedger::Verdict::kClosed:
            return 0;
        case SubjectLedger::Verdict::kReject:
            Log(sink, kStatusLog, "Reject: %s", subject);
            // -1 tells the engine to skip this post; every other verdict returns 0.
            return -1;
        case SubjectLedger::Verdict::kAcceptAtCap:
            Log(sink, kStatusLog, "%zu subjects held for this run: the oldest posts are dropped",
                sink.ledger.cap());
            // At the cap, the note about dropping old posts is logged before the usual Accept
            // line.
            [[fallthrough]];
        case SubjectLedger::Verdict::kAccept:
            Log(sink, kStatusLog, "Accept: %s", subject);
            return 0;
    }
    return 0;
}

// Posts refused by onFile on purpose (too big, too small, on disk) are settled as complete: the
// next run need not look at them again.
std::array<std::atomic<bool>, kWorkerRows> refusedOnPurpose{};

void EndOfPost(EventSink& sink, const char* subject, uint32_t lines, int worker) {
    bool refused = false;
    if (worker >= 0 && worker < kWorkerRows) {
        // exchange clears the flag as it reads it, so the worker's next post starts unmarked.
        refused = refusedOnPurpose[static_cast<size_t>(worker)].exchange(false);
    }
    sink.ledger.Settle(subject, refused || lines == kPostCompleted);
    sink.scannedSets.PostEnded(worker, lines == kPostCompleted);
    sink.board.SetWorkerFile(worker, "");
}

int OnFile(EventSink& sink, const char* group, const char* subject, const char* fileName,
           char* outputPath, int parts, uint32_t lines, int worker) {
    // An empty file name marks the end of a post rather than a new file.
    if (fileName == nullptr || fileName[0] == '\0') {
        EndOfPost(sink, subject, lines, worker);
        return 0;
    }
    const FileDecision decision =
        DecideFile(*sink.settings.Rules(), group, subject, fileName, parts, lines);
    for (const auto& [listBox, line] : decision.lines) sink.board.AppendLine(listBox, line);
    if (!decision.fetch) {
        // Only refusals flagged onPurpose are remembered, so other refusals are settled as
        // incomplete unless all of the post's lines arrived.
        if (decision.onPurpose && worker >= 0 && worker < kWorkerRows) {
            refusedOnPurpose[static_cast<size_t>(worker)].store(true);
        }
        return -1;
    }
    // The decided path is copied with its terminator into the engine's buffer.
    std::memcpy(outputPath, decision.outputPath.c_str(), decision.outputPath.size() + 1);
    sink.scannedSets.FileStarted(worker, group, decision.outputPath);
    sink.board.SetWorkerFile(worker, decision.fileName);
    std::array<char, kLineCapacity> title{};
    // The title shows the file name right-aligned in at least 12 columns.
    std::snprintf(title.data(), title.size(), "VI32:%12s ", decision.fileName.c_str());
    sink.board.SetTitle(title.data());
    return 0;
}

int OnProgress(EventSink& sink, uint32_t received, uint32_t expected, int worker) {
    // A zero count is shown as 1. With 5000 lines expected, hundredth is 50, so 2500 received
    // gives 50 and a bar value of 500. Fewer than 100 expected makes hundredth 0, and the bar then
    // stays at 0.
    const uint32_t lines = received == 0 ? 1 : received;
    const uint32_t hundredth = expected / 100;
    const uint32_t position = hundredth != 0 ? lines / hundredth : 0;
    // Clamped to 100 and scaled by 10, the bar value runs from 0 to 1000.
    sink.board.SetWorkerProgress(worker, static_cast<int>(std::min<uint32_t>(position, 100) * 10));
    return 0;
}

}  // namespace

void InstallEventSink(EventSink* sink) {
    installed.store(sink, std::memory_order_release);
}

EngineCallbacks ApplicationCallbacks() {
    // Each slot is Guarded over its handler, with the handler's argument types spelled out; the
    // two reserved slots stay null.
    return EngineCallbacks{
        .onError = Guarded<OnError, int, const char*>,
        .onEngineStarted = Guarded<OnEngineStarted>,
        .onEngineStopped = Guarded<OnEngineStopped>,
        .onServer = Guarded<OnServer, const char*>,
        .reserved5 = nullptr,
        .onDetail = Guarded<OnDetail, const char*, const char*>,
        .onGroup = Guarded<OnGroup, const char*, std::uint64_t*, std::uint64_t*>,
        .onSubject = Guarded<OnSubject, std::uint64_t, std::uint64_t, std::uint64_t, char*>,
        .reserved9 = nullptr,
        .onFile = Guarded<OnFile, const char*, const char*, const char*, char*, int, uint32_t, int>,
        .onProgress = Guarded<OnProgress, uint32_t, uint32_t, int>,
    };
}

}  // namespace gw
