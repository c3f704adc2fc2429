#include "decode/body_transfer.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "decode/article_retrieval.h"
#include "decode/decoders.h"
#include "decode/download_context.h"
#include "decode/output_file.h"
#include "decode/signature_claims.h"
#include "engine/download_workers.h"
#include "engine/worker_slot.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

// What decoding one line leaves the line loop to do.
enum class LineResult { kKeepReading, kDone, kFailed };

int ResultOf(LineResult result) {
    return result == LineResult::kFailed ? -1 : 0;
}

// One article body decoded into the current output file. A base64 body may move on to further
// attachments, each into a new file.
class PartReader {
  public:
    PartReader(BufferSocket& connection, OutputFile& file, SignatureClaims& claims,
               WorkerSlot& slot, Decoder decoder, const DownloadContext& context)
        : connection_(connection),
          file_(file),
          claims_(claims),
          slot_(slot),
          decoder_(decoder),
          context_(context) {}

    int Run();

  private:
    LineResult UuLine(char* line);
    LineResult Base64Line(char* line);
    LineResult Base64Data(char* line, int length);
    LineResult NextAttachment();
    LineResult Decoded(const unsigned char* bytes, int count);
    // Makes room for `count` more decoded bytes; the place to decode them into.
    unsigned char* Room(size_t count);
    bool FlushPending();
    void CountLine(const char* line);

    BufferSocket& connection_;
    OutputFile& file_;
    SignatureClaims& claims_;
    WorkerSlot& slot_;
    const Decoder decoder_;
    const DownloadContext& context_;
};

int PartReader::Run() {
    slot_.signature_count = 0;
    slot_.pending = 0;
    for (;;) {
        WaitWhileDownloadsHeld();
        if (!ReadArticleLine(connection_, slot_)) {
            context_.ReportReadFailure(
                slot_, decoder_ == Decoder::kUuencode ? "No More Data" : "Error Reading Data");
            return -1;
        }
        char* line = slot_.line.get();
        CountLine(line);
        if (EndsArticle(slot_)) return FlushPending() ? 0 : -1;
        if (slot_.terminate.load(std::memory_order_relaxed) == 1) {
            context_.ReportAbandoned(kTerminatedText);
            slot_.terminate.store(0, std::memory_order_relaxed);
            return -1;
        }
        LineResult result;
        if (slot_.piece_continues) {
            // The rest of an over-long line: data at most, never a line of its own.
            result = decoder_ == Decoder::kUuencode ? UuLine(line)
                                                    : Base64Data(line, IsBase64Line(line));
        } else {
            if (line[0] == '.') ++line;
            result = decoder_ == Decoder::kUuencode ? UuLine(line) : Base64Line(line);
        }
        if (result != LineResult::kKeepReading) return ResultOf(result);
    }
}

void PartReader::CountLine(const char* line) {
    // Only this worker writes its counter; others only read it.
    slot_.bytes_read.store(
        slot_.bytes_read.load(std::memory_order_relaxed) + static_cast<uint32_t>(strlen(line)),
        std::memory_order_relaxed);
    ++slot_.lines_read;
    const auto* events = context_.events;
    if (events != nullptr && events->onProgress != nullptr &&
        slot_.lines_read % kProgressEveryLines == 0) {
        events->onProgress(slot_.lines_read, slot_.size_estimate, slot_.index);
    }
}

LineResult PartReader::UuLine(char* line) {
    const int length = IsUuLine(line);
    if (length < 0) return LineResult::kKeepReading;
    unsigned char* out = Room(kUuMaxLineBytes);
    if (out == nullptr) return LineResult::kFailed;
    return Decoded(out, DecodeUuLine(line, length, out));
}

LineResult PartReader::Base64Line(char* line) {
    // A bare line end is compared with its line end, so that it never matches the boundary.
    const bool bare_line_end = line[0] != '\0' && line[std::strspn(line, "\r\n")] == '\0';
    if (!bare_line_end) {
        const int length = IsBase64Line(line);
        if (length >= 0) return Base64Data(line, length);
    }
    std::string compared(line);
    std::transform(compared.begin(), compared.end(), compared.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    if (slot_.boundary.empty() || slot_.boundary.starts_with(compared)) {
        return LineResult::kKeepReading;
    }
    return NextAttachment();
}

// A data line of `length` characters (below 0: no data line, skipped).
LineResult PartReader::Base64Data(char* line, int length) {
    if (length < 0) return LineResult::kKeepReading;
    unsigned char* out = Room(static_cast<size_t>(length / 4) * 3);
    if (out == nullptr) return LineResult::kFailed;
    return Decoded(out, DecodeBase64(line, length, out));
}

// The current attachment has ended: finish its file and go on into the next attachment of the
// article, if it has one.
LineResult PartReader::NextAttachment() {
    if (!FlushPending()) return LineResult::kFailed;
    bool uuencode = false;
    const int found = ParseArticleHeaders(connection_, slot_, uuencode, context_);
    if (found == 0) return LineResult::kDone;
    if (found < 0) return LineResult::kFailed;
    if (!CompleteFile(file_, claims_, context_)) return LineResult::kFailed;
    file_ = CreateOutputFile(slot_, context_);
    if (!file_.IsOpen()) return LineResult::kFailed;
    slot_.signature_count = 0;
    return LineResult::kKeepReading;
}

unsigned char* PartReader::Room(size_t count) {
    if (slot_.pending + count > kDecodeBufferSize && !FlushPending()) return nullptr;
    return slot_.decoded.data() + slot_.pending;
}

LineResult PartReader::Decoded(const unsigned char* bytes, int count) {
    const auto decoded = static_cast<uint32_t>(count);
    const bool collecting = slot_.signature_count != kSignatureTested;
    if (collecting) {
        const size_t have = static_cast<size_t>(slot_.signature_count);
        const size_t take = std::min<size_t>(decoded, kSignatureBlockBytes - have);
        std::memcpy(slot_.signature_block.data() + have, bytes, take);
    }
    slot_.pending += decoded;
    if (slot_.pending > kDecodeFlushThreshold && !FlushPending()) return LineResult::kFailed;
    if (!collecting) return LineResult::kKeepReading;

    slot_.signature_count += count;
    if (static_cast<size_t>(slot_.signature_count) < kSignatureBlockBytes) {
        return LineResult::kKeepReading;
    }
    slot_.signature_count = kSignatureTested;
    if (claims_.Claim(MakeSignature(slot_.signature_block))) return LineResult::kKeepReading;
    context_.ReportAbandoned(slot_.file_name + " - Already Downloaded");
    return LineResult::kFailed;
}

bool PartReader::FlushPending() {
    const uint32_t pending = slot_.pending;
    slot_.pending = 0;
    if (pending == 0 || file_.Write(slot_.decoded.data(), pending)) return true;
    context_.ReportError(kErrorOutputFile, nullptr);
    return false;
}

// Asks for the next part's body, selecting its group first when it differs.
int RequestBody(BufferSocket& connection, WorkerSlot& slot, const ArticleRecord& record,
                const DownloadContext& context) {
    if (record.group != slot.group) {
        const int selected = SelectGroupOn(connection, record.group);
        if (selected < 0) return selected;
        slot.group = record.group;
    }
    if (DE_SendCommand(&connection, "%s %lu ", "BODY ",
                       static_cast<unsigned long>(record.articleNumber)) != 0) {
        context.ReportError(kErrorMissingArticle, nullptr);
        return -1;
    }
    return 0;
}

// The end-of-post notice: an empty file name with the path of the post's (last) file, and
// whether every file of the post was completed.
void NotifyPostDone(WorkerSlot& slot, const DownloadContext& context, PostOutcome outcome) {
    if (context.events == nullptr || context.events->onFile == nullptr) return;
    char path[kOutputPathSize] = {};
    slot.output_path.copy(path, kOutputPathSize - 1);
    const PostJob& post = *slot.post;
    context.events->onFile(post.group.c_str(), post.subject.c_str(), "", path, 0,
                           static_cast<uint32_t>(outcome), slot.index);
}

// Decodes the rest of the first article and every further part into the file: 0 when all
// went well.
int DecodeParts(BufferSocket& connection, OutputFile& file, SignatureClaims& claims,
                WorkerSlot& slot, Decoder decoder, const DownloadContext& context) {
    int result = PartReader(connection, file, claims, slot, decoder, context).Run();
    for (const ArticleRecord& record : slot.post->parts) {
        if (result != 0) break;
        result = RequestBody(connection, slot, record, context);
        if (result != 0) break;
        StartArticle(slot);
        result = PartReader(connection, file, claims, slot, decoder, context).Run();
    }
    return result;
}

}  // namespace

bool CompleteFile(OutputFile& file, SignatureClaims& claims, const DownloadContext& context) {
    if (!file.Complete()) {
        context.ReportError(kErrorOutputFile, nullptr);
        return false;
    }
    claims.CommitAll();
    return true;
}

int TransferPost(BufferSocket& connection, WorkerSlot& slot, Decoder decoder,
                 const DownloadContext& context) {
    slot.lines_read = 0;
    slot.signature_count = 0;
    slot.pending = 0;
    PostOutcome outcome = kPostIncomplete;
    int result = -1;
    {
        // Declared first, so that a file left incomplete (also by an exception) is removed
        // before its signatures are given back.
        SignatureClaims claims(context.signatures);
        OutputFile file = CreateOutputFile(slot, context);
        if (file.IsOpen()) {
            result = DecodeParts(connection, file, claims, slot, decoder, context);
            if (result == 0 && !CompleteFile(file, claims, context)) result = -1;
            if (result == 0) outcome = kPostCompleted;
        }
    }
    NotifyPostDone(slot, context, outcome);
    return result;
}

}  // namespace gw
