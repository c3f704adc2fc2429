/*
 * Small helpers of the download path: an error report through the optional onError callback,
 * reading one article line, selecting a group, and counting a post's parts. ReadArticleLine serves
 * a line held in the slot's lookahead before reading the socket, and clears it so it is served
 * only once.
 */
#include "decode/download_context.h"

#include <cstring>

#include "engine/nntp_connection.h"
#include "engine/worker_slot.h"
#include "sockets/sockets.h"

namespace gw {

void DownloadContext::ReportError(int code, const char* text) const {
    if (events != nullptr && events->onError != nullptr) events->onError(code, text);
}

bool ReadArticleLine(BufferSocket& connection, WorkerSlot& slot) {
    if (!slot.lookahead.empty()) {
        // Copying size() + 1 bytes brings the NUL along; the lookahead must fit within the slot's
        // line buffer.
        std::memcpy(slot.line.get(), slot.lookahead.c_str(), slot.lookahead.size() + 1);
        slot.lookahead.clear();
        return true;
    }
    if (connection.Gets(slot.line.get(), kLineLength) != nullptr) return true;
    // Marks the slot so that a failed read can be told apart from a line that was served.
    slot.read_failed = true;
    return false;
}

int SelectGroupOn(BufferSocket& connection, const std::string& group) {
    uint32_t first = 0;
    uint32_t last = 0;
    return SelectGroup(connection, group.c_str(), first, last);
}

int PostPartCount(const PostJob& post) {
    return static_cast<int>(post.parts.size()) + 1;
}

}  // namespace gw
