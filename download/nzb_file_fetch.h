// Fetching one file of an NZB job on a worker's connection: each article by its Message-ID
// ("BODY <id>", no group needed), checked, and written at its place in the file's temporary
// file, which the next run resumes when this one stops early. At the end the file gets its
// final name: whole, or damaged with each missing article's range left as zeros, so that
// repair finds it. A file whose every article is missing is not created.
//
// Runs on the worker thread that owns the slot and the connection.
#pragma once

#include <cstdint>
#include <string>

#include "download/nzb_article_body.h"
#include "download/output_file.h"
#include "download/signature_claims.h"
#include "nzb/nzb_file_work.h"

class BufferSocket;

namespace gw {

struct DownloadContext;
struct WorkerSlot;

class NzbFileFetch {
  public:
    NzbFileFetch(NzbFileWork& work, WorkerSlot& slot, const DownloadContext& context);
    // A file that has not ended keeps its temporary file for a later run.
    ~NzbFileFetch();
    NzbFileFetch(const NzbFileFetch&) = delete;
    NzbFileFetch& operator=(const NzbFileFetch&) = delete;

    // Fetches the articles still to fetch, then ends the file. Below 0 when the connection is
    // no longer usable: what was fetched is kept, and Continue on a new connection goes on.
    int Continue(BufferSocket& connection);
    // Whether some article was answered on the current connection.
    bool answered() const { return answered_; }
    // Whether the worker's terminate request stopped it: no new connection is tried.
    bool stopped() const { return stopped_; }
    // Tells the user that the file stopped with its connection.
    void ReportConnectionLost() const;

  private:
    enum class Fetched { kArticle, kMissing, kConnectionLost, kStopped };

    Fetched Fetch(BufferSocket& connection, const NzbArticle& article);
    Fetched ReadBody(BufferSocket& connection, const NzbArticle& article);
    // Writes the checked article; false when the file is given up (written as failed or
    // duplicate, or the job was paused or removed).
    bool Store(const NzbArticle& article);
    bool OpenFile();
    void LearnName();
    void Finish();
    void End(NzbFileOutcome outcome);
    void ReportProgress() const;
    std::string ShownName() const;

    NzbFileWork& work_;
    WorkerSlot& slot_;
    const DownloadContext& context_;
    // Declared before the file: a file given up is removed before its signature is released.
    SignatureClaims claims_;
    OutputFile file_;
    NzbArticleBody body_;
    size_t next_ = 0;           // in work_.articles
    uint32_t fetched_ = 0;      // by this fetch
    uint32_t missing_ = 0;      // by this fetch
    uint64_t uu_position_ = 0;  // where the next uuencoded article's bytes go
    bool sized_ = false;
    bool answered_ = false;
    bool stopped_ = false;
    bool ended_ = false;
};

}  // namespace gw
