/*
 * Sends the BODY requests for a post's later parts through a RequestPipeline on the post's
 * connection, and reads their replies in part order. The constructor takes the pipeline depth for
 * the post's server from the context once. SendAhead fills the pipeline before the first article's
 * text is read, and each Next tops it up again before reading the reply for the oldest outstanding
 * request. Requests go ahead only while their parts share the slot's selected group, and a new
 * group is selected only once the pipeline is empty. A part that is refused or lost is asked of
 * the other servers, and wrong pipelining behaviour is passed to the shared pipeline state.
 */
#include "download/part_requests.h"

#include <cstdio>
#include <string>

#include "download/download_context.h"
#include "download/pipeline_depths.h"
#include "download/worker_slot.h"
#include "engine/engine_object.h"
#include "engine/nntp_connection.h"

namespace gw {

PartRequests::PartRequests(BufferSocket& connection, WorkerSlot& slot,
                           const DownloadContext& context)
    : connection_(connection),
      slot_(slot),
      context_(context),
      server_(slot.post->job->server),
      depth_(context.PipelineDepth(server_)) {}

void PartRequests::SendAhead() {
    // One at a time, the first request waits for the first article's end, as it always did.
    if (depth_ > 1) Fill();
    // Recorded so that a lost reply to part 0 counts against pipelining only when other requests
    // really went out with it.
    sent_during_article_ = !ahead_.empty();
}

bool PartRequests::Fill() {
    const std::vector<ArticleRecord>& parts = slot_.post->job->parts;
    // Stops at the depth, at the end of the parts, or at the first part of another group. Example:
    // depth 4, one outstanding, parts 3 to 9 in the slot's group: parts 3, 4 and 5 are sent, and
    // next_send_ ends at 6.
    while (ahead_.size() < depth_ && next_send_ < parts.size() &&
           parts[next_send_].group == slot_.group) {
        const ArticleRecord& part = parts[next_send_];
        char command[kCommandLength];
        std::snprintf(command, sizeof command, "%s %lu ", "BODY ",
                      static_cast<unsigned long>(part.articleNumber));
        if (!ahead_.Send(context_.engine, connection_,
                         {command, &part, next_send_, std::to_string(part.articleNumber)})) {
            return false;
        }
        // Advanced only after a successful send, so next_send_ always names the first part not yet
        // on the wire.
        ++next_send_;
    }
    return true;
}

int PartRequests::SelectGroupOf(size_t index) {
    const std::string& group = slot_.post->job->parts[index].group;
    if (group == slot_.group) return 0;
    const int selected = SelectGroupOn(connection_, group);
    if (selected < 0) return selected;
    // The slot's group changes only after the server accepted the selection, so a failed selection
    // leaves the old group recorded.
    slot_.group = group;
    return 0;
}

int PartRequests::Next(size_t index, BufferSocket*& source) {
    source = &connection_;
    if (ahead_.empty()) {
        // With nothing outstanding, sending restarts at the part asked for, and its group is
        // selected first so that Fill does not stop at once on a group mismatch.
        next_send_ = index;
        if (const int selected = SelectGroupOf(index); selected < 0) return selected;
    }
    int code = 0;
    // A failed send means the connection is gone; code is still 0 when the fallback is asked.
    if (!Fill()) return FromElsewhere(index, code, source);
    switch (ahead_.ReadReply(context_.engine, connection_, code)) {
        case RequestPipeline::Reply::kAccepted:
            return 0;
        case RequestPipeline::Reply::kOtherArticle:
            context_.pipelines->AnsweredOutOfOrder(context_.engine, server_);
            context_.ReportAbandoned(slot_.post->file_name +
                                     " - the server answered for another article");
            return -1;
        case RequestPipeline::Reply::kLostAfterFirst:
            context_.pipelines->ClosedAfterFirst(context_.engine, server_);
            // Counts towards the two closes after the first reply that switch the server to one
            // request at a time.
            break;
        case RequestPipeline::Reply::kLost:
            // The first article's reply was the first of those sent together.
            if (index == 0 && sent_during_article_) {
                context_.pipelines->ClosedAfterFirst(context_.engine, server_);
            }
            break;
        case RequestPipeline::Reply::kRefused:
            break;
    }
    return FromElsewhere(index, code, source);
}

int PartRequests::FromElsewhere(size_t index, int code, BufferSocket*& source) {
    const ArticleRecord& part = slot_.post->job->parts[index];
    // Other servers are asked only when the code says the article is gone, a fallback exists and
    // the part has a Message-ID. The returned socket replaces source, while the requests sent
    // ahead stay on connection_.
    if (MeansGone(code) && context_.elsewhere != nullptr && !part.messageId.empty()) {
        source = context_.elsewhere->Ask("BODY", part.messageId, server_);
        if (source != nullptr) return 0;
    }
    context_.ReportError(kErrorMissingArticle, nullptr);
    return -1;
}

}  // namespace gw
