#include "download/nzb_file_fetch.h"

#include <sys/stat.h>

#include <span>

#include "decode/yenc.h"
#include "download/attachment_name.h"
#include "download/download_context.h"
#include "download/download_layout.h"
#include "download/worker_slot.h"
#include "engine/engine_failure.h"
#include "engine/engine_object.h"
#include "nzb/nzb_document.h"

namespace gw {
namespace {

constexpr int kNoSuchArticle = 430;
constexpr int kNoArticleWithNumber = 423;
constexpr size_t kMaxMessageIdLength = 250;

// A Message-ID goes into a command line: it must be one word of printable text, with no angle
// bracket that would end it early.
bool IsUsableMessageId(const std::string& id) {
    if (id.empty() || id.size() > kMaxMessageIdLength) return false;
    for (const char c : id) {
        if (c <= ' ' || c > '~' || c == '<' || c == '>') return false;
    }
    return true;
}

// A server that cannot serve articles by Message-ID at all answers 5xx: each article is then
// as good as missing. Any other refusal says the connection is not fit for work.
bool MeansMissing(int code) {
    return code == kNoSuchArticle || code == kNoArticleWithNumber || (code >= 500 && code < 600);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The final path for `name` in the directory, with " (2)", " (3)", ... before the extension
// when the name is taken: two files of one job never meet at one name.
std::string FreePath(const std::string& directory, const std::string& name) {
    std::string path = JoinPath(directory, name);
    const size_t dot = name.rfind('.');
    const size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
    for (int suffix = 2; Exists(path); ++suffix) {
        path = JoinPath(directory, name.substr(0, stem) + " (" + std::to_string(suffix) + ")" +
                                       name.substr(stem));
    }
    return path;
}

}  // namespace

NzbFileFetch::NzbFileFetch(NzbFileWork& work, WorkerSlot& slot, const DownloadContext& context)
    : work_(work), slot_(slot), context_(context), claims_(context.signatures) {
    struct stat info {};
    // Uuencoded articles are written one after the other: an earlier run's end is the start.
    if (work_.doneBefore > 0 && ::stat(work_.TemporaryPath().c_str(), &info) == 0) {
        uu_position_ = static_cast<uint64_t>(info.st_size);
    }
}

NzbFileFetch::~NzbFileFetch() {
    if (!ended_) file_.Keep();
}

int NzbFileFetch::Continue(BufferSocket& connection) {
    answered_ = false;
    while (next_ < work_.articles.size()) {
        const NzbArticle& article = work_.articles[next_];
        switch (Fetch(connection, article)) {
            case Fetched::kConnectionLost:
                return -1;
            case Fetched::kStopped:
                stopped_ = true;
                return -1;
            case Fetched::kArticle:
                ++fetched_;
                if (!Store(article)) return 0;
                break;
            case Fetched::kMissing:
                ++missing_;
                if (!work_.ArticleMissing(article.number)) return 0;
                break;
        }
        ++next_;
        ReportProgress();
    }
    Finish();
    return 0;
}

NzbFileFetch::Fetched NzbFileFetch::Fetch(BufferSocket& connection, const NzbArticle& article) {
    if (!IsUsableMessageId(article.messageId)) {
        context_.ReportError(kErrorNzbFile,
                             (ShownName() + ": article " + std::to_string(article.number) +
                              " has an unusable Message-ID")
                                 .c_str());
        return Fetched::kMissing;
    }
    const std::string command = "BODY <" + article.messageId + ">";
    int code = 0;
    if (context_.engine.Request(connection, command.c_str(), code) == 0) {
        answered_ = true;
        return ReadBody(connection, article);
    }
    if (MeansMissing(code)) {
        answered_ = true;
        return Fetched::kMissing;
    }
    if (slot_.control.terminate.exchange(0, std::memory_order_relaxed) == 1) {
        context_.ReportAbandoned(TextOf(EngineText::kTerminated));
        return Fetched::kStopped;
    }
    return Fetched::kConnectionLost;
}

NzbFileFetch::Fetched NzbFileFetch::ReadBody(BufferSocket& connection, const NzbArticle& article) {
    StartArticle(slot_);
    body_.Reset();
    while (true) {
        if (!ReadArticleLine(connection, slot_)) {
            const bool terminated = slot_.control.terminate.load(std::memory_order_relaxed) == 1;
            context_.ReportReadFailure(slot_, TextOf(EngineText::kReadError));
            return terminated ? Fetched::kStopped : Fetched::kConnectionLost;
        }
        // Only this worker writes its counter; others only read it.
        slot_.control.bytes_read.store(slot_.control.bytes_read.load(std::memory_order_relaxed) +
                                           static_cast<uint32_t>(slot_.line_length),
                                       std::memory_order_relaxed);
        if (EndsArticle(slot_)) break;
        char* line = slot_.line.get();
        int length = slot_.line_length;
        if (!slot_.piece_continues && line[0] == '.') {
            ++line;
            --length;
        }
        body_.TakeLine(line, length, slot_.piece_continues);
    }
    std::string fault = body_.Check();
    if (fault.empty() && work_.size != 0 && body_.fileSize() && *body_.fileSize() != work_.size) {
        fault = YencFaultText(YencFault::kOtherFile);
    }
    if (fault.empty()) return Fetched::kArticle;
    context_.ReportError(
        kErrorNzbFile,
        (ShownName() + ": article " + std::to_string(article.number) + ": " + fault).c_str());
    return Fetched::kMissing;
}

void NzbFileFetch::LearnName() {
    std::string found = body_.name();
    if (found.empty()) found = QuotedName(work_.subject);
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
    const uint64_t offset = yenc ? body_.offset() : uu_position_;
    if (offset == 0 && bytes.size() >= kSignatureBlockBytes) {
        const std::span<const uint8_t, kSignatureBlockBytes> block(bytes.data(),
                                                                   kSignatureBlockBytes);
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
    if (!yenc) uu_position_ += bytes.size();
    // A paused or removed job: this file stops here, and is taken up where it stopped.
    return work_.ArticleDone(article.number);
}

void NzbFileFetch::Finish() {
    const uint32_t missing = work_.missingBefore + missing_;
    if (work_.doneBefore + fetched_ == 0) {
        context_.ReportError(kErrorNzbFile,
                             (ShownName() + " - all " + std::to_string(work_.articleCount) +
                              " articles missing, no file written")
                                 .c_str());
        End(NzbFileOutcome::kFailed);
        return;
    }
    if (!OpenFile()) return;
    const std::string path = FreePath(work_.directory, work_.name);
    file_.SetFinalPath(path);
    if (!file_.Complete()) {
        context_.ReportError(kErrorOutputFile, nullptr);
        End(NzbFileOutcome::kFailed);
        return;
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    WriteDescriptionFile(DescriptionPath(work_.directory, name), work_.subject);
    if (missing == 0) {
        claims_.CommitAll();
        End(NzbFileOutcome::kCompleted);
        return;
    }
    context_.ReportError(kErrorNzbFile, (name + " - " + std::to_string(missing) + " of " +
                                         std::to_string(work_.articleCount) + " articles missing")
                                            .c_str());
    End(NzbFileOutcome::kDamaged);
}

void NzbFileFetch::ReportConnectionLost() const {
    context_.ReportError(kErrorNzbFile,
                         (ShownName() + " - the connection was lost; the file goes on from there "
                                        "in the next run")
                             .c_str());
}

void NzbFileFetch::End(NzbFileOutcome outcome) {
    ended_ = true;
    work_.Ended(outcome);
}

void NzbFileFetch::ReportProgress() const {
    const EngineCallbacks& events = context_.events();
    if (events.onProgress == nullptr) return;
    // In thousandths of an article: a file of a few articles still moves the worker's gauge.
    constexpr uint32_t kUnitsPerArticle = 1000;
    const uint32_t seen = work_.doneBefore + work_.missingBefore + fetched_ + missing_;
    events.onProgress(seen * kUnitsPerArticle, work_.articleCount * kUnitsPerArticle,
                      slot_.control.index);
}

std::string NzbFileFetch::ShownName() const {
    return WithoutControlCharacters(work_.name.empty() ? work_.subject : work_.name);
}

}  // namespace gw
