/*
 * Fetches the articles of one NZB file in order, asking each server of the given order in turn,
 * decodes each body in memory and writes it into the file's temporary output at the place it
 * announces. The first server is asked through a pipeline of BODY requests that may run on into
 * the next file; every other server gets one request at a time. A damaged article is asked once
 * more, and a cut connection is retried up to the transfer retry count. Finish moves the file to a
 * free final name, writes its description and records whether it is complete, damaged or failed.
 */
#include "download/nzb_file_fetch.h"

#include <sys/stat.h>
#include <zlib.h>

#include <span>

#include "decode/yenc.h"
#include "download/attachment_name.h"
#include "download/download_context.h"
#include "download/download_layout.h"
#include "download/message_id.h"
#include "download/pipeline_depths.h"
#include "download/worker_connections.h"
#include "download/worker_slot.h"
#include "engine/engine_failure.h"
#include "engine/engine_object.h"
#include "engine/engine_state.h"
#include "engine/nntp_connection.h"
#include "nzb/nzb_document.h"

namespace gw {
namespace {

// A server that cannot serve articles by Message-ID at all answers 5xx: each article is then
// as good as missing there. Any other refusal says the connection is not fit for work.
bool MeansMissing(int code) {
    // 423 and 430 say the article is gone; any 5xx is treated the same, so the next server is
    // asked.
    return MeansGone(code) || (code >= 500 && code < 600);
}

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat counts a symbolic link at the name as taken, even one that points nowhere.
    return ::lstat(path.c_str(), &info) == 0;
}

// The final path for `name` in the directory, with " (2)", " (3)", ... before the extension
// when the name is taken: two files of one job never meet at one name.
std::string FreePath(const std::string& directory, const std::string& name) {
    std::string path = JoinPath(directory, name);
    const size_t dot = name.rfind('.');
    // A leading dot or no dot puts the suffix at the end. For example, "a.rar" taken gives "a
    // (2).rar", then "a (3).rar"; ".nfo" gives ".nfo (2)".
    const size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
    for (int suffix = 2; Exists(path); ++suffix) {
        path = JoinPath(directory, name.substr(0, stem) + " (" + std::to_string(suffix) + ")" +
                                       name.substr(stem));
    }
    return path;
}

}  // namespace

NzbFileFetch::NzbFileFetch(NzbFileWork& work, WorkerSlot& slot, const DownloadContext& context,
                           WorkerConnections& connections, std::vector<int> order, Ahead ahead)
    : work_(work),
      slot_(slot),
      context_(context),
      connections_(connections),
      order_(std::move(order)),
      ahead_(ahead.requests),
      next_file_(std::move(ahead.nextFile)),
      claims_(context.signatures) {
    // The last file's fetch may have sent this one's first requests.
    if (!ahead_.empty() && ahead_.back().owner == &work_) sent_to_ = ahead_.back().tag + 1;
    // Only a file begun in this run can chain its parts' CRCs; for a resumed file crc_ stays unset
    // and no whole-file CRC is recorded.
    if (work_.doneBefore == 0 && work_.missingBefore == 0) crc_ = 0;
    struct stat info {};
    // Uuencoded articles are written one after the other: an earlier run's end is the start.
    if (work_.doneBefore > 0 && ::stat(work_.TemporaryPath().c_str(), &info) == 0) {
        // The temporary file's size is where the next uuencoded article continues.
        uu_position_ = static_cast<uint64_t>(info.st_size);
    }
}

NzbFileFetch::~NzbFileFetch() {
    // A fetch that did not reach an outcome keeps its temporary file, so a later run can take it
    // up.
    if (!ended_) file_.Keep();
    // Cut short, the connection may be amid a reply: the requests on it go with it.
    if (!asked_all_ && !ahead_.empty() && !order_.empty()) Drop(order_.front());
}

void NzbFileFetch::Run() {
    while (next_ < work_.articles.size()) {
        const NzbArticle& article = work_.articles[next_];
        switch (AskServers(article)) {
            // A stop ends the fetch without Finish; the destructor keeps the file.
            case Asked::kStopped:
                return;
            case Asked::kUnasked:
                // An article that some server could not be asked about is not counted as missing:
                // the file stops here and is reported as cut short.
                ReportStopped();
                return;
            case Asked::kArticle:
                ++fetched_;
                // Store returns false when the file has ended or the job is paused or removed.
                if (!Store(article)) return;
                break;
            case Asked::kMissing:
                ++missing_;
                // fault_ still holds what was wrong with a damaged copy of this article.
                if (!fault_.empty()) {
                    context_.ReportError(kErrorNzbFile,
                                         (ShownName() + ": article " +
                                          std::to_string(article.number) + ": " + fault_)
                                             .c_str());
                }
                // False from ArticleMissing stops the file as a paused or removed job does.
                if (!work_.ArticleMissing(article.number)) return;
                break;
        }
        ++next_;
        ReportProgress();
    }
    // Set before Finish so the destructor leaves the connection alone: every request sent has been
    // answered.
    asked_all_ = true;
    Finish();
}

NzbFileFetch::Asked NzbFileFetch::AskServers(const NzbArticle& article) {
    fault_.clear();
    // An unusable Message-ID is counted missing without sending anything.
    if (!IsUsableMessageId(article.messageId)) {
        context_.ReportError(kErrorNzbFile,
                             (ShownName() + ": article " + std::to_string(article.number) +
                              " has an unusable Message-ID")
                                 .c_str());
        return Asked::kMissing;
    }
    // Without a server to ask, nothing is known about the article.
    bool unasked = order_.empty();
    for (const int server : order_) {
        switch (AskServer(server, article)) {
            case Asked::kArticle:
                NoteServed(server, article);
                return Asked::kArticle;
            case Asked::kStopped:
                return Asked::kStopped;
            case Asked::kUnasked:
                // Other servers are still asked; if none has the article, the unasked one keeps it
                // from being called missing.
                unasked = true;
                break;
            case Asked::kMissing:
                break;
        }
    }
    return unasked ? Asked::kUnasked : Asked::kMissing;
}

NzbFileFetch::Asked NzbFileFetch::AskServer(int server, const NzbArticle& article) {
    connections_.LetGoOfUnused(server);
    const int retries = LoadSwitch(context_.engine.state().transferRetries);
    int cuts = 0;
    bool damaged = false;
    bool reconnected = false;
    while (true) {
        const WorkerConnections::Got got = connections_.ForArticle(server);
        if (got.connection == nullptr) {
            // A stop request that ended the connect wins over counting the server unreachable.
            if (TakeStopRequest()) return Asked::kStopped;
            unasked_ = Unasked::kUnreachable;
            return Asked::kUnasked;
        }
        // A new connection has nothing outstanding, so the pipeline's record of sent requests is
        // cleared.
        if (server == order_.front() && !got.kept) ahead_.Clear();
        // Only the first server in the order is pipelined.
        const Fetched result =
            server == order_.front() ? FetchAhead(server, got) : Fetch(*got.connection, article);
        switch (result) {
            case Fetched::kArticle:
                return Asked::kArticle;
            case Fetched::kMissing:
                return Asked::kMissing;
            case Fetched::kStopped:
                return Asked::kStopped;
            case Fetched::kDamaged:
                // Once more from the same server: a transfer may have spoilt it.
                if (damaged) return Asked::kMissing;
                damaged = true;
                break;
            case Fetched::kAskAgain:
                // Dropping the connection also clears the pipeline; the loop then asks again on a
                // fresh connection.
                Drop(server);
                break;
            case Fetched::kConnectionLost:
            case Fetched::kCut:
                Drop(server);
                // A kept connection may have been closed by the server while it idled.
                if (got.kept && result == Fetched::kConnectionLost && !reconnected) {
                    reconnected = true;
                    break;
                }
                // With retries 2, the first and second cuts pause and retry, and the third marks
                // the server down ("cut 3 times"); with retries 0 the first cut does.
                if (cuts++ >= retries) {
                    // A server that cuts every try would hold up every article it is asked for.
                    connections_.MarkDown(server, "its transfers were cut " + std::to_string(cuts) +
                                                      " times in a row");
                    unasked_ = Unasked::kCut;
                    return Asked::kUnasked;
                }
                // A false result from Pause is taken as a stop.
                if (!context_.engine.Pause(context_.engine.timing().transferRetryPause)) {
                    return Asked::kStopped;
                }
                break;
        }
    }
}

void NzbFileFetch::Drop(int server) {
    connections_.Drop(server);
    // Only the first server has a pipeline, so only its record is cleared.
    if (server == order_.front()) ahead_.Clear();
}

bool NzbFileFetch::TakeStopRequest() const {
    // exchange consumes the request; only the value 1 counts as one.
    if (slot_.control.terminate.exchange(0, std::memory_order_relaxed) != 1) return false;
    context_.ReportAbandoned(TextOf(EngineText::kTerminated));
    return true;
}

NzbFileFetch::Fetched NzbFileFetch::Fetch(BufferSocket& connection, const NzbArticle& article) {
    const std::string command = "BODY <" + article.messageId + ">";
    int code = 0;
    // A result of 0 is taken as the BODY being accepted; otherwise code holds the reply.
    if (context_.engine.Request(connection, command.c_str(), code) == 0) {
        return ReadBody(connection);
    }
    if (MeansMissing(code)) return Fetched::kMissing;
    return Unanswered();
}

NzbFileFetch::Fetched NzbFileFetch::Unanswered() const {
    // Without a stop request, any failure to get an answer counts as a lost connection.
    return TakeStopRequest() ? Fetched::kStopped : Fetched::kConnectionLost;
}

NzbFileFetch::Fetched NzbFileFetch::FetchAhead(int server, const WorkerConnections::Got& got) {
    BufferSocket& connection = *got.connection;
    // The article's own reply was read already (it came damaged): the replies to the requests
    // sent after it would come first.
    if (!ahead_.empty() && (ahead_.front().owner != &work_ || ahead_.front().tag != next_)) {
        return Fetched::kAskAgain;
    }
    if (!SendAhead(server, connection)) return Unanswered();
    int code = 0;
    switch (ahead_.ReadReply(context_.engine, connection, code)) {
        case RequestPipeline::Reply::kAccepted:
            return ReadBody(connection);
        case RequestPipeline::Reply::kOtherArticle:
            // The out-of-order answer is passed on to the pipeline depths before the article is
            // asked again.
            context_.pipelines->AnsweredOutOfOrder(context_.engine, server);
            return Fetched::kAskAgain;
        case RequestPipeline::Reply::kRefused:
            // A refusal that does not mean missing counts as an unanswered request.
            if (MeansMissing(code)) return Fetched::kMissing;
            break;
        case RequestPipeline::Reply::kLostAfterFirst:
            context_.pipelines->ClosedAfterFirst(context_.engine, server);
            break;
        case RequestPipeline::Reply::kLost:
            break;
    }
    return Unanswered();
}

bool NzbFileFetch::SendAhead(int server, BufferSocket& connection) {
    // An empty pipeline starts again from the current article.
    if (ahead_.empty()) sent_to_ = next_;
    const size_t depth = context_.PipelineDepth(server);
    // For example, depth 4 with an empty pipeline at article 10 sends articles 10 to 13; an
    // unusable Message-ID adds no request, so one more article is sent in its place.
    for (; ahead_.size() < depth && sent_to_ < work_.articles.size(); ++sent_to_) {
        if (!Send(connection, work_, sent_to_)) return false;
    }
    return SendNextFileAhead(connection, depth);
}

bool NzbFileFetch::SendNextFileAhead(BufferSocket& connection, size_t depth) {
    // The next file is started only when depth is at least 2, this file's articles have all been
    // sent, there is room left and there is a way to find the next file.
    if (depth < 2 || sent_to_ < work_.articles.size() || ahead_.size() >= depth || !next_file_) {
        return true;
    }
    const NzbFileWork* next = next_file_();
    if (next == nullptr) return true;
    // Goes on after the next file's last sent article, or starts at its first.
    size_t index = !ahead_.empty() && ahead_.back().owner == next ? ahead_.back().tag + 1 : 0;
    for (; ahead_.size() < depth && index < next->articles.size(); ++index) {
        if (!Send(connection, *next, index)) return false;
    }
    return true;
}

bool NzbFileFetch::Send(BufferSocket& connection, const NzbFileWork& work, size_t index) {
    const NzbArticle& article = work.articles[index];
    // An unusable Message-ID is never sent: the article is missing without asking.
    if (!IsUsableMessageId(article.messageId)) return true;
    const std::string id = "<" + article.messageId + ">";
    // Each request keeps its file and index, so its reply can be matched with the article it is
    // for.
    return ahead_.Send(context_.engine, connection, {"BODY " + id, &work, index, id});
}

NzbFileFetch::Fetched NzbFileFetch::ReadBody(BufferSocket& connection) {
    StartArticle(slot_);
    body_.Reset();
    while (true) {
        if (!ReadArticleLine(connection, slot_)) {
            // Read before ReportReadFailure, which consumes a terminate request.
            const bool terminated = slot_.control.terminate.load(std::memory_order_relaxed) == 1;
            context_.ReportReadFailure(slot_, TextOf(EngineText::kReadError));
            return terminated ? Fetched::kStopped : Fetched::kCut;
        }
        // Only this worker writes its counter; others only read it.
        slot_.control.bytes_read.store(slot_.control.bytes_read.load(std::memory_order_relaxed) +
                                           static_cast<uint32_t>(slot_.line_length),
                                       std::memory_order_relaxed);
        if (EndsArticle(slot_)) break;
        char* line = slot_.line.get();
        int length = slot_.line_length;
        // Dot-stuffing is undone only at a line start: "..x" becomes ".x".
        if (!slot_.piece_continues && line[0] == '.') {
            ++line;
            --length;
        }
        body_.TakeLine(line, length, slot_.piece_continues);
    }
    std::string fault = body_.Check();
    // A size of 0 in the job means unknown, so only a known size that differs marks the body as
    // part of another file.
    if (fault.empty() && work_.size != 0 && body_.fileSize() && *body_.fileSize() != work_.size) {
        fault = YencFaultText(YencFault::kOtherFile);
    }
    if (fault.empty()) return Fetched::kArticle;
    // The fault stays for Run's report if the article ends up missing.
    fault_ = std::move(fault);
    return Fetched::kDamaged;
}

void NzbFileFetch::LearnName() {
    std::string found = body_.name();
    // Without a name in the body, the name quoted in the subject is used.
    if (found.empty()) found = QuotedName(work_.subject);
    // A file size of 0 is passed when the body gave none.
    work_.Named(UsableFileName(found), body_.fileSize().value_or(0));
}

bool NzbFileFetch::OpenFile() {
    if (!file_.IsOpen()) {
        file_ = OutputFile::OpenResumable(work_.TemporaryPath(), context_.engine.env());
        if (!file_.IsOpen()) {
            context_.ReportError(kErrorOutputFile, nullptr);
            End(NzbFileOutcome::kFailed);
            return false;
        }
    }
    // Every byte no article brings stays zero, also past the last article that came.
    if (!sized_ && work_.size != 0) sized_ = file_.Resize(work_.size);
    return true;
}

bool NzbFileFetch::Store(const NzbArticle& article) {
    if (work_.name.empty()) LearnName();
    if (!OpenFile()) return false;
    const std::span<const unsigned char> bytes = body_.bytes();
    const bool yenc = body_.encoding() == NzbArticleBody::Encoding::kYenc;
    // yEnc says where its bytes go; uuencoded bytes follow the last ones written.
    const uint64_t offset = yenc ? body_.offset() : uu_position_;
    // A signature is made only from an article that starts the file and brings at least one
    // signature block.
    if (offset == 0 && bytes.size() >= kSignatureBlockBytes) {
        const std::span<const uint8_t, kSignatureBlockBytes> block(bytes.data(),
                                                                   kSignatureBlockBytes);
        // A claim that fails means the file's content is known already: the temporary file is
        // discarded and the file ends as a duplicate.
        if (!claims_.Claim(MakeSignature(block))) {
            context_.ReportAbandoned(ShownName() + " - Already Downloaded");
            file_.Discard();
            End(NzbFileOutcome::kDuplicate);
            return false;
        }
    }
    file_.MoveTo(offset);
    if (!file_.Write(bytes.data(), bytes.size())) {
        context_.ReportError(kErrorOutputFile, nullptr);
        file_.Discard();
        End(NzbFileOutcome::kFailed);
        return false;
    }
    // Only uuencode moves the running position; a yEnc part sets its own offset.
    if (!yenc) uu_position_ += bytes.size();
    ChainCrc(offset, bytes.size());
    // A paused or removed job: this file stops here, and is taken up where it stopped.
    return work_.ArticleDone(article.number);
}

void NzbFileFetch::ChainCrc(uint64_t offset, size_t length) {
    if (!crc_) return;
    const std::optional<uint32_t> crc = body_.crc();
    // The chain needs yEnc parts with a CRC, in order and without gaps: after part 1 at offset 0
    // with 384000 bytes, part 2 must start at 384000. Otherwise the chain stops for the rest of
    // the file.
    if (body_.encoding() != NzbArticleBody::Encoding::kYenc || !crc || offset != crc_bytes_) {
        crc_.reset();
        return;
    }
    // crc32_combine joins the CRC of the bytes so far with that of the new part, given the new
    // part's length.
    crc_ = static_cast<uint32_t>(crc32_combine(*crc_, *crc, static_cast<z_off_t>(length)));
    crc_bytes_ += length;
}

void NzbFileFetch::Finish() {
    const uint32_t missing = work_.missingBefore + missing_;
    // Nothing came in this run or an earlier one, so no file is written.
    if (work_.doneBefore + fetched_ == 0) {
        context_.ReportError(kErrorNzbFile,
                             (ShownName() + " - all " + std::to_string(work_.articleCount) +
                              " articles missing, no file written")
                                 .c_str());
        End(NzbFileOutcome::kFailed);
        return;
    }
    // Reopens the temporary file when this run stored nothing, e.g. when a resumed file's last
    // articles were all missing.
    if (!OpenFile()) return;
    const std::string path = FreePath(work_.directory, work_.name);
    file_.SetFinalPath(path);
    if (!file_.Complete()) {
        context_.ReportError(kErrorOutputFile, nullptr);
        End(NzbFileOutcome::kFailed);
        return;
    }
    // The name actually used, with any " (2)" suffix, names the description file; whether that
    // write succeeds does not change the outcome.
    const std::string name = path.substr(path.rfind('/') + 1);
    WriteDescriptionFile(DescriptionPath(work_.directory, name), work_.subject);
    ReportServers();
    if (missing == 0) {
        // The file's CRC is recorded only when the chain covered every byte of the known size.
        if (crc_ && crc_bytes_ == work_.size) work_.crc32 = crc_;
        // Signatures are committed only for a complete file, not for a damaged one.
        claims_.CommitAll();
        End(NzbFileOutcome::kCompleted);
        return;
    }
    context_.ReportError(kErrorNzbFile, (name + " - " + std::to_string(missing) + " of " +
                                         std::to_string(work_.articleCount) + " articles missing")
                                            .c_str());
    End(NzbFileOutcome::kDamaged);
}

void NzbFileFetch::NoteServed(int server, const NzbArticle& article) {
    // Per-server counts used by ReportServers.
    ++served_[server];
    EngineState& state = context_.engine.state();
    state.CountArticleFrom(server);
    const ServerEntry& entry = *state.ServerAt(server);
    // The detail log names the server of each article that did not come from the first one.
    if (server != order_.front()) {
        const std::string command = "BODY <" + article.messageId + ">";
        // The host is cut to kMaxShownHostLength characters.
        const std::string from = "served by " + entry.host.substr(0, kMaxShownHostLength);
        context_.engine.Notify<&EngineCallbacks::onDetail>(command.c_str(), from.c_str());
    }
}

void NzbFileFetch::ReportStopped() const {
    const char* why =
        unasked_ == Unasked::kCut ? "the connection was lost" : "not every server could be reached";
    context_.ReportError(
        kErrorNzbFile,
        (ShownName() + " - " + why + "; the file goes on from there in the next run").c_str());
}

// Which servers the articles came from, when not all from the first one asked.
void NzbFileFetch::ReportServers() const {
    // Nothing is reported when no article came or all came from the first server.
    if (served_.empty() || (served_.size() == 1 && served_.begin()->first == order_.front())) {
        return;
    }
    std::string text = ShownName() + ": articles from";
    const char* separator = " ";
    // Servers are listed in the order they were asked, each with the number of articles it served.
    for (const int server : order_) {
        const auto found = served_.find(server);
        if (found == served_.end()) continue;
        const ServerEntry* entry = context_.engine.state().ServerAt(server);
        text += separator + entry->host.substr(0, kMaxShownHostLength) + " " +
                std::to_string(found->second);
        separator = ", ";
    }
    context_.ReportError(kNzbArticleSources, text.c_str());
}

void NzbFileFetch::End(NzbFileOutcome outcome) {
    ended_ = true;
    // Marks the fetch as ended so the destructor does not keep the temporary file.
    work_.Ended(outcome);
}

void NzbFileFetch::ReportProgress() const {
    const EngineCallbacks& events = context_.events();
    if (events.onProgress == nullptr) return;
    // In thousandths of an article: a file of a few articles still moves the worker's gauge.
    constexpr uint32_t kUnitsPerArticle = 1000;
    // For example, 3 articles done before, 1 fetched and 1 missing of 8 gives 5000 of 8000.
    const uint32_t seen = work_.doneBefore + work_.missingBefore + fetched_ + missing_;
    events.onProgress(seen * kUnitsPerArticle, work_.articleCount * kUnitsPerArticle,
                      slot_.control.index);
}

std::string NzbFileFetch::ShownName() const {
    // Control characters are removed from the name or subject before it appears in a message.
    return WithoutControlCharacters(work_.name.empty() ? work_.subject : work_.name);
}

}  // namespace gw
