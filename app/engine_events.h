// The application's side of EngineCallbacks. The handlers run on the engine thread and on the
// download workers, several at once; they read the published DownloadRules, decide for the
// engine (onGroup, onSubject, onFile) without the GUI thread, and leave everything the user
// should see on the StatusBoard.
//
// The EventSink is installed by the GUI thread before the first DE_StartEngine and must outlive
// every engine run and download.
#pragma once

#include <atomic>

#include "app/scanned_sets.h"
#include "app/settings.h"
#include "app/status_board.h"
#include "app/subject_ledger.h"
#include "engine/engine.h"

namespace gw {

inline constexpr size_t kMaxSubjectLength = 128;
// A command posted for the GUI thread: stop and close.
inline constexpr int kCloseCommand = 104;

struct EventSink {
    StatusBoard& board;
    SettingsBoard& settings;
    SubjectLedger& ledger;
    std::atomic<bool>& running;  // set by the Start command, cleared by onEngineStopped
    ScannedSets& scannedSets;
};

void InstallEventSink(EventSink* sink);
EngineCallbacks ApplicationCallbacks();

}  // namespace gw
