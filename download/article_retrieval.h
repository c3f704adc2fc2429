// Fetching one queued post on a worker's connection: the first article whole, its headers
// parsed to find the attachment, then the body transfer of every part into one output file.
//
// Runs on the worker thread that owns the connection and the slot.
#pragma once

#include <cstdint>

class BufferSocket;

namespace gw {

struct DownloadContext;
struct WorkerSlot;
enum class Decoder;  // download/body_transfer.h

// A header block whose size estimate is below this many lines is read to its end when it is
// given up, so that the connection can be kept.
inline constexpr uint32_t kReadThroughEstimate = 100;

// Downloads the slot's current post (its group already in the slot). Below 0: the connection is
// no longer usable and must be closed; otherwise it can take the next post. A failed transfer
// deletes the file it was writing and nothing else. The post stays with the caller, less its
// first part.
int RetrievePost(BufferSocket& connection, WorkerSlot& slot, const DownloadContext& context);

// Reads a header block and the start of the body up to an attachment. 1: found; the slot holds
// its name and the boundary, and `decoder` tells which decoder applies. 0: the article ended (or
// was read to its end) without one. -1: given up in the middle of the article. Keeps the slot's
// boundary for a further attachment of the same article; the caller clears it for a new one.
int ParseArticleHeaders(BufferSocket& connection, WorkerSlot& slot, Decoder& decoder,
                        const DownloadContext& context);

}  // namespace gw
