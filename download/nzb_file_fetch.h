// Fetching one file of an NZB job: each article by its Message-ID ("BODY <id>", no group
// needed) from the first server that has it, checked, and written at its place in the file's
// temporary file, which the next run resumes when this one stops early. At the end the file
// gets its final name: whole, or damaged with each missing article's range left as zeros, so
// that repair finds it. A file whose every article is missing is not created.
//
// The servers are asked in their order (main level first): one that lacks the article, sends
// it damaged twice, or keeps cutting the transfer after the retries is followed by the next, and
// none is asked twice for one article. An article is missing only when every server was asked;
// when some server could not be, the file stops there and goes on in the next run.
//
// The first server is sent the requests for the next articles of the file before the current
// one's reply is read, up to its pipeline depth, so that a far server's replies follow each
// other without a round trip between them; once every article of the file is asked for, the
// first articles of the worker's next file follow. The requests outlive the fetch: the next
// file's fetch reads their replies. The other servers are asked one article at a time.
//
// Runs on the worker thread that owns the slot and the connection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "download/nzb_article_body.h"
#include "download/output_file.h"
#include "download/request_pipeline.h"
#include "download/signature_claims.h"
#include "download/worker_connections.h"
#include "nzb/nzb_file_work.h"

class BufferSocket;

namespace gw {

struct DownloadContext;
struct WorkerSlot;

class NzbFileFetch {
  public:
    // The worker's requests sent ahead on its connection to the first server, and the file it
    // fetches next (taken from the queue when called; null when there is none yet).
    struct Ahead {
        RequestPipeline& requests;
        std::function<NzbFileWork*()> nextFile;
    };

    // `order`: the indexes of the servers to ask, in turn.
    NzbFileFetch(NzbFileWork& work, WorkerSlot& slot, const DownloadContext& context,
                 WorkerConnections& connections, std::vector<int> order, Ahead ahead);
    // A file that has not ended keeps its temporary file for a later run.
    ~NzbFileFetch();
    NzbFileFetch(const NzbFileFetch&) = delete;
    NzbFileFetch& operator=(const NzbFileFetch&) = delete;

    // Fetches the articles still to fetch, then ends the file; stops early when the worker is
    // told to, or when an article could not be asked of every server.
    void Run();

  private:
    // kConnectionLost: no reply to the request; kCut: the article's text stopped; kAskAgain: the
    // connection's replies do not fit the article, which is asked again on a new connection.
    enum class Fetched { kArticle, kMissing, kDamaged, kConnectionLost, kCut, kStopped, kAskAgain };
    enum class Asked { kArticle, kMissing, kUnasked, kStopped };
    // Why the last article that could not be asked of every server was not.
    enum class Unasked { kCut, kUnreachable };

    Asked AskServers(const NzbArticle& article);
    Asked AskServer(int server, const NzbArticle& article);
    Fetched Fetch(BufferSocket& connection, const NzbArticle& article);
    // Fetch on the first server, its requests for the next articles sent ahead.
    Fetched FetchAhead(int server, const WorkerConnections::Got& got);
    // Sends the requests of the articles from next_ on that fit in the server's depth, then
    // those of the next file's first articles.
    bool SendAhead(int server, BufferSocket& connection);
    bool SendNextFileAhead(BufferSocket& connection, size_t depth);
    bool Send(BufferSocket& connection, const NzbFileWork& work, size_t index);
    void Drop(int server);
    // A request without a usable reply: the worker was told to stop, or the connection failed.
    Fetched Unanswered() const;
    // Whether the worker was told to stop (said once); the request is taken.
    bool TakeStopRequest() const;
    Fetched ReadBody(BufferSocket& connection);
    // Writes the checked article; false when the file is given up (written as failed or
    // duplicate, or the job was paused or removed).
    bool Store(const NzbArticle& article);
    // Takes the stored article's CRC into the file's.
    void ChainCrc(uint64_t offset, size_t length);
    bool OpenFile();
    void LearnName();
    void Finish();
    void End(NzbFileOutcome outcome);
    void ReportProgress() const;
    void NoteServed(int server, const NzbArticle& article);
    void ReportServers() const;
    void ReportStopped() const;
    std::string ShownName() const;

    NzbFileWork& work_;
    WorkerSlot& slot_;
    const DownloadContext& context_;
    WorkerConnections& connections_;
    const std::vector<int> order_;
    std::map<int, uint32_t> served_;  // articles by server
    std::string fault_;               // why the last article read was damaged
    Unasked unasked_ = Unasked::kCut;
    RequestPipeline& ahead_;  // on the first server's connection
    const std::function<NzbFileWork*()> next_file_;
    size_t sent_to_ = 0;      // in work_.articles: the first article not sent ahead
    bool asked_all_ = false;  // every article of the file had its reply read
    // Declared before the file: a file given up is removed before its signature is released.
    SignatureClaims claims_;
    OutputFile file_;
    NzbArticleBody body_;
    size_t next_ = 0;           // in work_.articles
    uint32_t fetched_ = 0;      // by this fetch
    uint32_t missing_ = 0;      // by this fetch
    uint64_t uu_position_ = 0;  // where the next uuencoded article's bytes go
    // The file's CRC-32 over its first crc_bytes_, while the articles come in order.
    std::optional<uint32_t> crc_;
    uint64_t crc_bytes_ = 0;
    bool sized_ = false;
    bool ended_ = false;
};

}  // namespace gw
