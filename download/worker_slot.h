// The state of one of the six download workers that lives as long as the worker: its buffers,
// its connection's read state, and the post it is working on. Everything here belongs to the
// slot's own worker thread, except the worker's control (its terminate flag and byte counter),
// which the front end's thread reads and writes through the DE_ worker controls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "download/post_download.h"
#include "engine/engine.h"
#include "engine/post_downloader.h"

namespace gw {

// Longest piece of a line that one read delivers.
inline constexpr int kLineLength = 4000;
// The line buffer also takes back a data line with CR LF re-appended.
inline constexpr size_t kLineBufferSize = kLineLength + 3;
// Read buffer lent to each of the worker's connections: one receive per 64 KiB of article text
// rather than per 4 KiB keeps the system calls of the line loop down.
inline constexpr int kReceiveBufferSize = 64 * 1024;

struct WorkerSlot {
    explicit WorkerSlot(WorkerControl& workerControl) : control(workerControl) {}

    WorkerControl& control;
    std::unique_ptr<char[]> line;  // kLineBufferSize bytes, allocated when the worker starts
    int line_length = 0;           // bytes of the piece in `line` before its NUL
    // True once a read on the connection failed: it cannot take another post.
    bool read_failed = false;
    // The piece in the line buffer continues a line longer than kLineLength, so it is no line
    // start; and whether the last piece read left its line unfinished.
    bool piece_continues = false;
    bool line_unfinished = false;
    std::string group;  // group last selected on this worker's connection

    std::unique_ptr<PostDownload> post;  // the post being downloaded, or null
};

}  // namespace gw
