// The state of one of the six download workers. The slots live in a fixed array for the whole
// process. Everything here belongs to the slot's own worker thread, except the terminate flag
// and the byte counter, which the front end's thread reads and writes through the DE_ worker
// controls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "dupes/signatures.h"
#include "engine/post_job.h"

namespace gw {

inline constexpr int kWorkerCount = 6;
// Longest piece of a line that one read delivers.
inline constexpr int kLineLength = 4000;
// The line buffer also takes back a data line with CR LF re-appended.
inline constexpr size_t kLineBufferSize = kLineLength + 3;
// Read buffer lent to the worker's connection: one receive per 64 KiB of article text rather
// than per 4 KiB keeps the system calls of the line loop down.
inline constexpr int kReceiveBufferSize = 64 * 1024;
inline constexpr size_t kDecodeBufferSize = 5120;
// Pending decoded bytes are written out once there are more than this many.
inline constexpr uint32_t kDecodeFlushThreshold = 4920;
// Signature count once the current article's signature has been tested.
inline constexpr int32_t kSignatureTested = -1;

struct WorkerSlot {
    int index = 0;
    std::unique_ptr<char[]> line;  // kLineBufferSize bytes, allocated when the worker starts
    std::unique_ptr<char[]> receive_buffer;  // kReceiveBufferSize bytes, lent to the connection
    // A line read ahead by the header parse, handed to the decoder before the connection's.
    std::string lookahead;
    // True once a read on the connection failed: it cannot take another post.
    bool read_failed = false;
    // The piece in the line buffer continues a line longer than kLineLength, so it is no line
    // start; and whether the last piece read left its line unfinished.
    bool piece_continues = false;
    bool line_unfinished = false;

    std::unique_ptr<PostJob> post;
    std::string group;  // group last selected on this worker's connection
    std::string file_name;
    std::string output_path;  // final path of the file being written, or of the last one
    std::string boundary;

    std::array<unsigned char, kDecodeBufferSize> decoded{};
    uint32_t pending = 0;
    int32_t signature_count = 0;
    std::array<std::uint8_t, kSignatureBlockBytes> signature_block{};

    uint32_t size_estimate = 0;
    uint32_t lines_read = 0;
    std::atomic<uint32_t> bytes_read{0};  // wraps; never reset
    std::atomic<int> terminate{0};
};

}  // namespace gw
