// What article retrieval and body transfer share on a worker: the engine (its commands, its
// hold, its Env), the engine's event table, the signature store, the header log, the leftover
// sweep and the spam limit, plus line input that first hands out a line the header parse read
// ahead.
//
// A context is built by its worker for one post; the services it points to outlive it and are
// safe to use from every worker at once.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"

class BufferSocket;

namespace gw {

class Engine;
class HeaderLog;
class LeftoverSweep;
class PipelineDepths;
class SignatureStore;
struct PostJob;
struct WorkerSlot;

// Most bytes one article may bring, line ends included; an article that goes on past this is
// abandoned. Far above what any news server accepts for one article (a few megabytes at most),
// so only a body that never ends reaches it, and it holds also when no file size limit is set.
inline constexpr uint64_t kMaxArticleBytes = uint64_t{64} << 20;

// Other servers for an article the post's own server no longer has.
class ArticleElsewhere {
  public:
    virtual ~ArticleElsewhere() = default;
    // A connection of another enabled server that accepted "<verb> <id>" (ARTICLE or BODY),
    // asked in the servers' order; null when none has it.
    virtual BufferSocket* Ask(const char* verb, const std::string& messageId, int postServer) = 0;
};

// A reply saying the server has no such article (by number, by Message-ID).
inline bool MeansGone(int code) {
    return code == 423 || code == 430;
}

struct DownloadContext {
    Engine& engine;
    LeftoverSweep& sweep;
    SignatureStore* signatures = nullptr;   // null: no duplicate test
    const HeaderLog* header_log = nullptr;  // null: nothing is logged
    int spam_limit = 0;                     // 0 or less: no limit
    uint32_t max_file_bytes = kNoFileSizeLimit;
    ArticleElsewhere* elsewhere = nullptr;  // null: the post's server alone is asked
    PipelineDepths* pipelines = nullptr;    // null: one request at a time

    // The engine's event table, looked up at each call: empty once the engine is being
    // destroyed.
    const EngineCallbacks& events() const;
    void ReportError(int code, const char* text) const;
    // Requests that may be outstanding on a connection to the server.
    uint32_t PipelineDepth(int server) const;
    void ReportAbandoned(const std::string& reason) const {
        ReportError(kErrorPostAbandoned, reason.c_str());
    }
    // A failed read: `usual`, or "User Terminated Download" when the worker's terminate request
    // ended the wait (the request is then consumed), or the article's size when it passed
    // kMaxArticleBytes.
    void ReportReadFailure(WorkerSlot& slot, const char* usual) const;
};

// Reads the next piece of the article into the slot's line buffer: the line read ahead, if any,
// else one from the connection (a line, or kLineLength characters of a longer one; the slot
// tells whether the piece continues a line). False at the end of the stream, on a read failure
// or once the article has passed kMaxArticleBytes, which also marks the slot's connection as
// failed.
bool ReadArticleLine(BufferSocket& connection, WorkerSlot& slot);

// The next piece read starts a new article: called after each article request.
void StartArticle(WorkerSlot& slot);

// GROUP on the connection; the article count, or a negative value when not selected.
int SelectGroupOn(BufferSocket& connection, const std::string& group);

// The post's number of parts: the records still to fetch and the first one, already fetched.
int PostPartCount(const PostJob& post);

// True for the line that ends an article: "." first, anything but "." second.
inline bool IsArticleEnd(const char* line) {
    return line[0] == '.' && line[1] != '.';
}

// The same for the piece just read into the slot: only a line start can end an article.
bool EndsArticle(const WorkerSlot& slot);

}  // namespace gw
