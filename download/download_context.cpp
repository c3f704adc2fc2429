#include "download/download_context.h"

#include "download/pipeline_depths.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "download/worker_slot.h"
#include "engine/engine_failure.h"
#include "engine/engine_object.h"
#include "engine/nntp_connection.h"
#include "engine/server_read.h"
#include "sockets/sockets.h"

namespace gw {

const EngineCallbacks& DownloadContext::events() const {
    return engine.Events();
}

void DownloadContext::ReportError(int code, const char* text) const {
    if (events().onError != nullptr) events().onError(code, text);
}

void DownloadContext::ReportReadFailure(WorkerSlot& slot, const char* usual) const {
    if (slot.control.terminate.exchange(0, std::memory_order_relaxed) == 1) {
        ReportAbandoned(TextOf(EngineText::kTerminated));
    } else if (slot.post->article_bytes > kMaxArticleBytes) {
        ReportAbandoned("Article Larger than " + std::to_string(kMaxArticleBytes >> 20) + " MiB");
    } else {
        ReportAbandoned(usual);
    }
}

bool ReadArticleLine(BufferSocket& connection, WorkerSlot& slot) {
    if (!slot.post->lookahead.empty()) {
        slot.line_length = static_cast<int>(slot.post->lookahead.size());
        std::memcpy(slot.line.get(), slot.post->lookahead.c_str(), slot.post->lookahead.size() + 1);
        slot.post->lookahead.clear();
        // Read ahead at a line start; whether its line goes on was noted when it was read.
        slot.piece_continues = false;
        return true;
    }
    const int length = ReadServerLine(connection, slot.line.get(), kLineLength);
    slot.post->article_bytes += static_cast<uint64_t>(std::max(length, 0));
    // The rest of an article that never ends is left unread: the connection is given up.
    if (length < 0 || slot.post->article_bytes > kMaxArticleBytes) {
        slot.read_failed = true;
        return false;
    }
    slot.line_length = length;
    if (slot.control.speedLimit != nullptr) {
        slot.control.speedLimit->Draw(static_cast<uint64_t>(length), slot.control.terminate);
    }
    // A piece without its line feed filled the buffer: the line goes on in the next piece.
    slot.piece_continues = slot.line_unfinished;
    slot.line_unfinished = length == 0 || slot.line[length - 1] != '\n';
    return true;
}

void StartArticle(WorkerSlot& slot) {
    slot.line_unfinished = false;
    slot.post->article_bytes = 0;
}

uint32_t DownloadContext::PipelineDepth(int server) const {
    return pipelines != nullptr ? pipelines->DepthOf(engine, server) : 1;
}

bool EndsArticle(const WorkerSlot& slot) {
    return !slot.piece_continues && IsArticleEnd(slot.line.get());
}

int SelectGroupOn(BufferSocket& connection, const std::string& group) {
    uint64_t first = 0;
    uint64_t last = 0;
    return SelectGroup(connection, group.c_str(), first, last);
}

int PostPartCount(const PostJob& post) {
    return static_cast<int>(post.parts.size()) + 1;
}

}  // namespace gw
