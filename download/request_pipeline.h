// Article requests sent ahead on one connection: up to a server's pipeline depth of them may be
// outstanding, and the server answers them in the order they were sent. Each reply line is read
// for the oldest outstanding request, and checked to name that request's article, since a server
// that answers out of order would otherwise put one article's text in another's place.
//
// Belongs to the worker thread that uses the connection. When the connection goes, so do the
// requests on it: Clear, and send them again on the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class BufferSocket;

namespace gw {

class Engine;

class RequestPipeline {
  public:
    struct Request {
        std::string command;
        const void* owner = nullptr;  // the caller's: whose article
        size_t tag = 0;               // the caller's: which article
        // How the reply names the article: "<message-id>", or the article number.
        std::string article;
    };
    enum class Reply {
        kAccepted,  // 2xx for the request's article: its text follows
        kRefused,   // another code: see `code`
        kLost,      // no reply line: the connection failed
        // Lost right after the first reply of requests sent together: some servers close
        // when requests are sent ahead.
        kLostAfterFirst,
        // A 2xx naming another article, to a request sent ahead: the server answers out of order.
        kOtherArticle,
    };

    // Sends the request; false when the connection cannot be written to. Sent requests stay
    // outstanding until their reply is read.
    bool Send(Engine& engine, BufferSocket& connection, Request request);
    // Reads the reply line of the oldest outstanding request and takes the request off; there
    // must be one.
    Reply ReadReply(Engine& engine, BufferSocket& connection, int& code);

    bool empty() const { return outstanding_.empty(); }
    size_t size() const { return outstanding_.size(); }
    const Request& front() const { return outstanding_.front().request; }
    const Request& back() const { return outstanding_.back().request; }
    // The connection is gone, and the requests on it with it.
    void Clear();

  private:
    struct Outstanding {
        Request request;
        bool ahead = false;  // sent while an earlier request was outstanding
    };

    std::deque<Outstanding> outstanding_;
    // Replies read since the last request was sent into an empty pipeline.
    uint32_t replies_in_run_ = 0;
};

// Whether the reply line "2xx number <message-id>" names another article than `article` (a
// "<message-id>" or a number). A reply that names none in that place is taken as the right one.
bool ReplyNamesOtherArticle(const char* reply, const std::string& article);

}  // namespace gw
