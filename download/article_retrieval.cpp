#include "download/article_retrieval.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "download/article_headers.h"
#include "download/body_transfer.h"
#include "download/download_context.h"
#include "download/header_log.h"
#include "download/worker_slot.h"
#include "engine/engine_failure.h"
#include "engine/engine_object.h"
#include "engine/nntp_connection.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

using Step = ArticleHeaderParser::Step;

// Reads and drops the rest of an article so that the connection can take the next command.
void SkipToArticleEnd(BufferSocket& connection, WorkerSlot& slot, const DownloadContext& context) {
    while (ReadArticleLine(connection, slot)) {
        if (EndsArticle(slot)) return;
    }
    context.ReportReadFailure(slot, TextOf(EngineText::kReadError));
}

Decoder DecoderFor(Step found) {
    switch (found) {
        case Step::kUuencode:
            return Decoder::kUuencode;
        case Step::kYenc:
            return Decoder::kYenc;
        default:
            return Decoder::kBase64;
    }
}

// Requests the first part whole, finds its attachment and transfers the post.
int FetchPost(BufferSocket& connection, WorkerSlot& slot, const DownloadContext& context) {
    PostJob& post = *slot.post->job;
    const ArticleRecord first = post.parts.front();
    const int selected = SelectGroupOn(connection, first.group);
    if (selected < 0) return selected;
    slot.group = first.group;
    char command[kCommandLength];
    std::snprintf(command, sizeof command, "%s %lu ", "ARTICLE",
                  static_cast<unsigned long>(first.articleNumber));
    int code = 0;
    BufferSocket* source = &connection;
    if (context.engine.Request(connection, command, code) != 0) {
        // Gone from this server since the scan: another may still have it.
        if (!MeansGone(code) || context.elsewhere == nullptr || first.messageId.empty()) return 0;
        source = context.elsewhere->Ask("ARTICLE", first.messageId, post.server);
        if (source == nullptr) return 0;
    }
    post.parts.erase(post.parts.begin());
    StartArticle(slot);

    // The receive buffer stays the kernel's: shrinking it on an established connection makes
    // Linux drop data already in flight, and the transfer then stalls on retransmissions.
    Decoder decoder = Decoder::kBase64;
    const int found = ParseArticleHeaders(*source, slot, decoder, context);
    if (found <= 0) return found;
    return TransferPost(connection, *source, slot, decoder, context);
}

}  // namespace

int RetrievePost(BufferSocket& connection, WorkerSlot& slot, const DownloadContext& context) {
    const PostJob& post = *slot.post->job;
    if (post.parts.empty() || post.parts.size() > static_cast<size_t>(post.total)) return 0;

    slot.read_failed = false;
    int result;
    // Whatever goes wrong, the worker goes on with its next post; the file being written is
    // removed as the transfer unwinds.
    try {
        result = FetchPost(connection, slot, context);
    } catch (const std::bad_alloc&) {
        context.ReportError(kErrorNoMemory, nullptr);
        result = -1;
    } catch (const std::exception& error) {
        context.ReportAbandoned(std::string(TextOf(EngineText::kUnexpectedError)) + error.what());
        result = -1;
    } catch (...) {
        context.ReportAbandoned(std::string(TextOf(EngineText::kUnexpectedError)) + "unknown");
        result = -1;
    }
    // A post may end well while its connection broke after the last file was complete.
    return slot.read_failed ? -1 : result;
}

int ParseArticleHeaders(BufferSocket& connection, WorkerSlot& slot, Decoder& decoder,
                        const DownloadContext& context) {
    ArticleHeaderParser parser(slot.post->job->group, PostPartCount(*slot.post->job),
                               slot.post->boundary, context.spam_limit);
    slot.post->lines_read = 0;
    Step step = Step::kContinue;
    bool read_failed = false;
    while (step == Step::kContinue) {
        if (!ReadArticleLine(connection, slot)) {
            context.ReportReadFailure(slot, TextOf(EngineText::kReadError));
            read_failed = true;
            step = Step::kAbandon;
            break;
        }
        step = parser.TakeLine(slot.line.get(), slot.piece_continues);
    }
    slot.post->size_estimate = parser.size_estimate();
    const bool found = step == Step::kUuencode || step == Step::kBase64 || step == Step::kYenc;
    if (context.header_log != nullptr) context.header_log->Append(parser.LogLine(found));

    if (found) {
        decoder = DecoderFor(step);
        slot.post->file_name = parser.name();
        slot.post->boundary = parser.boundary();
        slot.post->lookahead = parser.lookahead();
        return 1;
    }
    if (step == Step::kArticleEnded) return 0;
    if (!parser.abandon_reason().empty()) context.ReportAbandoned(parser.abandon_reason());
    if (parser.size_estimate() >= kReadThroughEstimate) return -1;
    // After a failed read there is nothing left to read through.
    if (!read_failed) SkipToArticleEnd(connection, slot, context);
    return 0;
}

}  // namespace gw
