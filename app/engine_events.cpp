#include "app/engine_events.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/download_layout.h"
#include "app/file_decision.h"
#include "app/groups.h"

namespace gw {
namespace {

constexpr size_t kLineCapacity = 1024;

std::atomic<EventSink*> installed{nullptr};

EventSink& Sink() {
    return *installed.load(std::memory_order_acquire);
}

__attribute__((format(printf, 2, 3))) void Log(int listBox, const char* format, ...) {
    std::array<char, kLineCapacity> line{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(line.data(), line.size(), format, args);
    va_end(args);
    Sink().board.AppendLine(listBox, line.data());
}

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
        default:
            return nullptr;
    }
}

int OnError(int code, const char* text) {
    const char* format = ErrorFormat(code);
    if (format == nullptr) return 0;
    std::array<char, kLineCapacity> line{};
    std::snprintf(line.data(), line.size(), format, text ? text : "");
    Sink().board.AppendLine(kStatusLog, line.data());
    return 0;
}

int OnEngineStarted() {
    Log(kStatusLog, "Starting Download Engine");
    return 0;
}

int OnEngineStopped() {
    EventSink& sink = Sink();
    Log(kStatusLog, "Stopping Download Engine");
    if (sink.settings.Rules()->autoStop) sink.board.PostCommand(kCloseCommand);
    sink.board.SetStartText("Start");
    sink.ledger.EndRun();
    sink.running.store(false);
    return 0;
}

int OnServer(const char* host) {
    Sink().board.AppendLine(kServerBox, host ? host : "");
    return 0;
}

int OnDetail(const char* command, const char* reply) {
    if (!Sink().settings.Rules()->detail) return 0;
    Log(kStatusLog, "%s", command ? command : "");
    Log(kStatusLog, "%s", reply ? reply : "");
    return 0;
}

int OnGroup(const char* group, uint32_t* first, uint32_t* last) {
    EventSink& sink = Sink();
    const auto rules = sink.settings.Rules();
    if (rules->detail) {
        Log(kGroupBox, "%s %6u %6u", group, *first, *last);
    } else {
        Log(kGroupBox, "%s", group);
    }
    if (rules->groupDirectories && !IsSafeGroupName(group)) {
        Log(kStatusLog, "Group name unusable as a directory, skipped: %s", group);
        *first = 1;
        *last = 0;
        sink.board.SetRecordsRange(0);
        return 0;
    }
    if (rules->maxRecords != kNoLimit && *last - *first > rules->maxRecords) {
        *first = *last - rules->maxRecords;
    }
    Log(kStatusLog, "Downloading  %u Headers", *last - *first);
    if (rules->groupDirectories) {
        MakeOutputDirectories(OutputDirectory(rules->downloadPath, group, true));
    }
    sink.board.SetRecordsRange(*last - *first);
    return 0;
}

int OnSubject(uint32_t first, uint32_t, uint32_t article, char* subject) {
    EventSink& sink = Sink();
    sink.board.SetRecordsValue(article - first);
    if (sink.ledger.closed()) return 0;
    if (std::strlen(subject) > kMaxSubjectLength) subject[kMaxSubjectLength] = '\0';
    switch (sink.ledger.Offer(subject)) {
        case SubjectLedger::Verdict::kClosed:
            return 0;
        case SubjectLedger::Verdict::kReject:
            Log(kStatusLog, "Reject: %s", subject);
            return -1;
        case SubjectLedger::Verdict::kAccept:
            Log(kStatusLog, "Accept: %s", subject);
            return 0;
    }
    return 0;
}

// Posts refused by onFile on purpose (too big, too small, on disk) are settled as complete: the
// next run need not look at them again.
std::array<std::atomic<bool>, kWorkerRows> refusedOnPurpose{};

void EndOfPost(const char* subject, uint32_t lines, int worker) {
    EventSink& sink = Sink();
    bool refused = false;
    if (worker >= 0 && worker < kWorkerRows) {
        refused = refusedOnPurpose[static_cast<size_t>(worker)].exchange(false);
    }
    sink.ledger.Settle(subject, refused || lines == kPostCompleted);
    sink.board.SetWorkerFile(worker, "");
}

int OnFile(const char* group, const char* subject, const char* fileName, char* outputPath,
           int parts, uint32_t lines, int worker) {
    if (fileName == nullptr || fileName[0] == '\0') {
        EndOfPost(subject, lines, worker);
        return 0;
    }
    EventSink& sink = Sink();
    const FileDecision decision =
        DecideFile(*sink.settings.Rules(), group, subject, fileName, parts, lines);
    for (const auto& [listBox, line] : decision.lines) sink.board.AppendLine(listBox, line);
    if (!decision.fetch) {
        if (decision.onPurpose && worker >= 0 && worker < kWorkerRows) {
            refusedOnPurpose[static_cast<size_t>(worker)].store(true);
        }
        return -1;
    }
    std::memcpy(outputPath, decision.outputPath.c_str(), decision.outputPath.size() + 1);
    sink.board.SetWorkerFile(worker, decision.fileName);
    std::array<char, kLineCapacity> title{};
    std::snprintf(title.data(), title.size(), "VI32:%12s ", decision.fileName.c_str());
    sink.board.SetTitle(title.data());
    return 0;
}

int OnProgress(uint32_t received, uint32_t expected, int worker) {
    const uint32_t lines = received == 0 ? 1 : received;
    const uint32_t hundredth = expected / 100;
    const uint32_t position = hundredth != 0 ? lines / hundredth : 0;
    Sink().board.SetWorkerProgress(worker,
                                   static_cast<int>(std::min<uint32_t>(position, 100) * 10));
    return 0;
}

}  // namespace

void InstallEventSink(EventSink* sink) {
    installed.store(sink, std::memory_order_release);
}

EngineCallbacks ApplicationCallbacks() {
    return EngineCallbacks{
        .onError = OnError,
        .onEngineStarted = OnEngineStarted,
        .onEngineStopped = OnEngineStopped,
        .onServer = OnServer,
        .reserved5 = nullptr,
        .onDetail = OnDetail,
        .onGroup = OnGroup,
        .onSubject = OnSubject,
        .reserved9 = nullptr,
        .onFile = OnFile,
        .onProgress = OnProgress,
    };
}

}  // namespace gw
