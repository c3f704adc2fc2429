/*
 * Keeps the requests sent on one connection in a deque in send order, and matches each reply line
 * read to the oldest of them. Send marks a request as sent ahead when others were outstanding, and
 * restarts the reply count when the deque was empty. ReadReply uses both to tell a loss right
 * after the first reply from a plain loss, and checks 2xx replies to overlapping requests against
 * the request's article.
 */
#include "download/request_pipeline.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine_object.h"
#include "engine/nntp_connection.h"
#include "platform/decimal_text.h"

namespace gw {

bool ReplyNamesOtherArticle(const char* reply, const std::string& article) {
    const std::vector<std::string_view> fields = ReplyFields(reply);
    if (!article.empty() && article.front() == '<') {
        // For a Message-ID, only a third field that starts with '<' and differs counts as another
        // article.
        return fields.size() > 2 && fields[2].front() == '<' && fields[2] != article;
    }
    // Compared as numbers: a server may print leading zeros.
    if (fields.size() < 2) return false;
    // Example: the reply "222 0042 <x>" and the article "42" both give 42, so the reply is the
    // right one. A field that does not parse gives the right one too.
    const std::optional<uint64_t> named = ExactDecimal(fields[1]);
    const std::optional<uint64_t> wanted = ExactDecimal(article);
    return named && wanted && *named != *wanted;
}

bool RequestPipeline::Send(Engine& engine, BufferSocket& connection, Request request) {
    if (!engine.Send(connection, request.command.c_str())) return false;
    const bool ahead = !outstanding_.empty();
    // A request sent into an empty pipeline starts a new run of replies.
    if (!ahead) replies_in_run_ = 0;
    outstanding_.push_back({std::move(request), ahead});
    return true;
}

RequestPipeline::Reply RequestPipeline::ReadReply(Engine& engine, BufferSocket& connection,
                                                  int& code) {
    // The caller must have something outstanding: front() on an empty deque is undefined.
    const Outstanding oldest = std::move(outstanding_.front());
    outstanding_.pop_front();
    // Only a request that overlapped another is judged: one at a time, replies are taken as
    // they always were.
    const bool pipelined = oldest.ahead || !outstanding_.empty();
    char reply[kReplyLineLength + 1];
    const int result = engine.ReadReply(connection, oldest.request.command.c_str(), code, reply);
    // Example: three sent together, the first reply is read (count 1), then the next read gets no
    // line: kLostAfterFirst. With count 0 or 2 it is kLost.
    if (code == 0) return pipelined && replies_in_run_ == 1 ? Reply::kLostAfterFirst : Reply::kLost;
    ++replies_in_run_;
    // A refusal still counts as a reply in the run.
    if (result != 0) return Reply::kRefused;
    return pipelined && ReplyNamesOtherArticle(reply, oldest.request.article) ? Reply::kOtherArticle
                                                                              : Reply::kAccepted;
}

void RequestPipeline::Clear() {
    outstanding_.clear();
}

}  // namespace gw
