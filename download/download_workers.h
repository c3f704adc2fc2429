// The pool of six download workers. StartWorkers, at the first engine start of the process,
// opens the signature store and the header log and starts the workers; from then on they live
// until the process ends, each taking complete posts from the job queue, keeping a connection
// across consecutive posts of one server and handing each post to article retrieval.
//
// The front end steers the pool through the DE_ worker controls of engine/engine.h (maxThreads,
// the hold count, terminate requests, the byte total), from its own thread.
#pragma once

#include <chrono>

namespace gw {

inline constexpr int kWorkerConnectAttempts = 10;
// How often a worker that is not allowed to take jobs looks again.
inline constexpr std::chrono::milliseconds kIdleWorkerPoll{500};
inline constexpr char kHeaderLogPath[] = "./HEADERS.LOG";

// Starts the workers; does its work only the first time. Returns 0.
int StartWorkers();

// Returns at once unless downloads are held (DE_DownloadPause); then waits, holding no lock,
// until the hold is released. Called by the workers at their safe points: before a post and
// between body lines.
void WaitWhileDownloadsHeld();

// Workers waiting in WaitWhileDownloadsHeld now.
int HeldWorkers();

}  // namespace gw
