#include "decode/article_retrieval.h"

#include <exception>
#include <new>
#include <string>

#include "decode/article_headers.h"
#include "decode/body_transfer.h"
#include "decode/download_context.h"
#include "decode/header_log.h"
#include "engine/worker_slot.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

using Step = ArticleHeaderParser::Step;

constexpr char kReadErrorText[] = "Error Reading Data";
constexpr char kUnexpectedErrorText[] = "Download Abandoned, Unexpected Error: ";

// Reads and drops the rest of an article so that the connection can take the next command.
void SkipToArticleEnd(BufferSocket& connection, WorkerSlot& slot, const DownloadContext& context) {
    while (ReadArticleLine(connection, slot)) {
        if (EndsArticle(slot)) return;
    }
    context.ReportReadFailure(slot, kReadErrorText);
}

// Requests the first part whole, finds its attachment and transfers the post.
int FetchPost(BufferSocket& connection, WorkerSlot& slot, const DownloadContext& context) {
    PostJob& post = *slot.post;
    const ArticleRecord first = post.parts.front();
    const int selected = SelectGroupOn(connection, first.group);
    if (selected < 0) return selected;
    slot.group = first.group;
    if (DE_SendCommand(&connection, "%s %lu ", "ARTICLE",
                       static_cast<unsigned long>(first.articleNumber)) != 0) {
        return 0;
    }
    post.parts.erase(post.parts.begin());
    StartArticle(slot);

    // The receive buffer stays the kernel's: shrinking it on an established connection makes
    // Linux drop data already in flight, and the transfer then stalls on retransmissions.
    slot.boundary.clear();
    bool uuencode = false;
    const int found = ParseArticleHeaders(connection, slot, uuencode, context);
    if (found <= 0) return found;
    return TransferPost(connection, slot, uuencode ? Decoder::kUuencode : Decoder::kBase64,
                        context);
}

}  // namespace

int RetrievePost(BufferSocket& connection, WorkerSlot& slot, const DownloadContext& context) {
    const PostJob& post = *slot.post;
    if (post.parts.empty() || post.parts.size() > static_cast<size_t>(post.total)) return 0;

    slot.read_failed = false;
    slot.lookahead.clear();
    slot.output_path.clear();
    int result;
    // Whatever goes wrong, the worker goes on with its next post; the file being written is
    // removed as the transfer unwinds.
    try {
        result = FetchPost(connection, slot, context);
    } catch (const std::bad_alloc&) {
        context.ReportError(kErrorNoMemory, nullptr);
        result = -1;
    } catch (const std::exception& error) {
        context.ReportAbandoned(std::string(kUnexpectedErrorText) + error.what());
        result = -1;
    } catch (...) {
        context.ReportAbandoned(std::string(kUnexpectedErrorText) + "unknown");
        result = -1;
    }
    // A post may end well while its connection broke after the last file was complete.
    return slot.read_failed ? -1 : result;
}

int ParseArticleHeaders(BufferSocket& connection, WorkerSlot& slot, bool& uuencode,
                        const DownloadContext& context) {
    ArticleHeaderParser parser(slot.post->group, PostPartCount(*slot.post), slot.boundary,
                               context.spam_limit);
    slot.lines_read = 0;
    uuencode = false;
    Step step = Step::kContinue;
    bool read_failed = false;
    while (step == Step::kContinue) {
        if (!ReadArticleLine(connection, slot)) {
            context.ReportReadFailure(slot, kReadErrorText);
            read_failed = true;
            step = Step::kAbandon;
            break;
        }
        step = parser.TakeLine(slot.line.get(), slot.piece_continues);
    }
    slot.size_estimate = parser.size_estimate();
    const bool found = step == Step::kUuencode || step == Step::kBase64;
    if (context.header_log != nullptr) context.header_log->Append(parser.LogLine(found));

    if (found) {
        uuencode = step == Step::kUuencode;
        slot.file_name = parser.name();
        slot.boundary = parser.boundary();
        slot.lookahead = parser.lookahead();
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
