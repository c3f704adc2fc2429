#include "download/body_transfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "decode/decoders.h"
#include "decode/yenc.h"
#include "download/article_retrieval.h"
#include "download/download_context.h"
#include "download/output_files.h"
#include "download/part_requests.h"
#include "download/signature_claims.h"
#include "download/worker_slot.h"
#include "download/yenc_article.h"
#include "engine/engine_failure.h"
#include "engine/engine_object.h"
#include "engine/nntp_connection.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

// What decoding one line leaves the line loop to do.
enum class LineResult { kKeepReading, kDone, kFailed };

int ResultOf(LineResult result) {
    return result == LineResult::kFailed ? -1 : 0;
}

// What the articles of one post decode into: the file, the signatures claimed for it, and for a
// yEnc post the checks that span its articles.
struct PostOutput {
    OutputFile& file;
    SignatureClaims& claims;
    YencPost yenc;
};

// One article body decoded into the current output file. A base64 body may move on to further
// attachments, each into a new file.
class PartReader {
  public:
    PartReader(BufferSocket& connection, PostOutput& output, WorkerSlot& slot, Decoder decoder,
               const DownloadContext& context)
        : connection_(connection),
          file_(output.file),
          claims_(output.claims),
          slot_(slot),
          decoder_(decoder),
          context_(context) {
        if (decoder == Decoder::kYenc) yenc_.emplace(output.yenc);
    }

    int Run();

  private:
    LineResult DecodeLine(char* line, int length);
    LineResult UuLine(char* line, int length);
    LineResult YencLine(char* line);
    LineResult YencData(char* line);
    LineResult Base64Line(char* line, int length);
    LineResult Base64Data(char* line, int length);
    LineResult NextAttachment();
    LineResult Decoded(const unsigned char* bytes, int count);
    // Makes room for `count` more decoded bytes; the place to decode them into.
    unsigned char* Room(size_t count);
    bool FlushPending();
    void CountLine();

    BufferSocket& connection_;
    OutputFile& file_;
    SignatureClaims& claims_;
    WorkerSlot& slot_;
    const Decoder decoder_;
    const DownloadContext& context_;
    std::optional<YencArticle> yenc_;
};

// The post is abandoned: its yEnc lines and its bytes disagree.
LineResult YencFailed(const DownloadContext& context, const WorkerSlot& slot, YencFault fault) {
    context.ReportAbandoned(slot.post->file_name + " - " + YencFaultText(fault));
    return LineResult::kFailed;
}

int PartReader::Run() {
    slot_.post->signature_count = 0;
    slot_.post->pending = 0;
    for (;;) {
        context_.engine.workers().WaitWhileHeld();
        if (!ReadArticleLine(connection_, slot_)) {
            context_.ReportReadFailure(
                slot_, TextOf(decoder_ == Decoder::kBase64 ? EngineText::kReadError
                                                           : EngineText::kNoMoreData));
            return -1;
        }
        CountLine();
        if (EndsArticle(slot_)) {
            if (yenc_ && yenc_->End() != YencFault::kNone)
                return ResultOf(YencFailed(context_, slot_, yenc_->End()));
            return FlushPending() ? 0 : -1;
        }
        if (slot_.control.terminate.load(std::memory_order_relaxed) == 1) {
            context_.ReportAbandoned(TextOf(EngineText::kTerminated));
            slot_.control.terminate.store(0, std::memory_order_relaxed);
            return -1;
        }
        const LineResult result = DecodeLine(slot_.line.get(), slot_.line_length);
        if (result != LineResult::kKeepReading) return ResultOf(result);
    }
}

// `length` bytes of the line come before the NUL that ends it.
LineResult PartReader::DecodeLine(char* line, int length) {
    if (slot_.piece_continues) {
        // The rest of an over-long line: data at most, never a line of its own.
        switch (decoder_) {
            case Decoder::kUuencode:
                return UuLine(line, length);
            case Decoder::kBase64:
                return Base64Data(line, IsBase64Line(line, static_cast<size_t>(length)));
            case Decoder::kYenc:
                return yenc_->InData() ? YencData(line) : LineResult::kKeepReading;
        }
    }
    if (line[0] == '.') {
        ++line;
        --length;
    }
    switch (decoder_) {
        case Decoder::kUuencode:
            return UuLine(line, length);
        case Decoder::kBase64:
            return Base64Line(line, length);
        case Decoder::kYenc:
            return YencLine(line);
    }
    return LineResult::kFailed;
}

void PartReader::CountLine() {
    // Only this worker writes its counter; others only read it.
    slot_.control.bytes_read.store(slot_.control.bytes_read.load(std::memory_order_relaxed) +
                                       static_cast<uint32_t>(slot_.line_length),
                                   std::memory_order_relaxed);
    ++slot_.post->lines_read;
    // The event table is looked up only for the lines that report.
    if (slot_.post->lines_read % kProgressEveryLines != 0) return;
    const EngineCallbacks& events = context_.events();
    if (events.onProgress != nullptr) {
        events.onProgress(slot_.post->lines_read, slot_.post->size_estimate, slot_.control.index);
    }
}

LineResult PartReader::UuLine(char* line, int length) {
    const int data = IsUuLine(line, static_cast<size_t>(length));
    if (data < 0) return LineResult::kKeepReading;
    unsigned char* out = Room(kUuMaxLineBytes);
    if (out == nullptr) return LineResult::kFailed;
    return Decoded(out, DecodeUuLine(line, data, out));
}

LineResult PartReader::YencLine(char* line) {
    switch (yenc_->TakeLine(line)) {
        case YencArticle::Line::kSkip:
            return LineResult::kKeepReading;
        case YencArticle::Line::kFault:
            return YencFailed(context_, slot_, yenc_->fault());
        case YencArticle::Line::kStart:
            if (!FlushPending()) return LineResult::kFailed;
            file_.MoveTo(yenc_->offset());
            return LineResult::kKeepReading;
        case YencArticle::Line::kData:
            break;
    }
    return YencData(line);
}

// Nothing past the article's range reaches the file: the check comes before the bytes are
// kept.
LineResult PartReader::YencData(char* line) {
    const int length = static_cast<int>(std::strlen(line));
    unsigned char* out = Room(static_cast<size_t>(length));
    if (out == nullptr) return LineResult::kFailed;
    const int count = DecodeYencLine(line, length, out);
    const YencFault fault = yenc_->Decoded(out, static_cast<size_t>(count));
    if (fault != YencFault::kNone) return YencFailed(context_, slot_, fault);
    return Decoded(out, count);
}

LineResult PartReader::Base64Line(char* line, int length) {
    // A bare line end is compared with its line end, so that it never matches the boundary.
    const bool bare_line_end = line[0] != '\0' && line[std::strspn(line, "\r\n")] == '\0';
    if (!bare_line_end) {
        const int data = IsBase64Line(line, static_cast<size_t>(length));
        if (data >= 0) return Base64Data(line, data);
    }
    std::string compared(line);
    std::transform(compared.begin(), compared.end(), compared.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    if (slot_.post->boundary.empty() || slot_.post->boundary.starts_with(compared)) {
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
    Decoder found_decoder = Decoder::kBase64;  // the decoder stays base64 all the same
    const int found = ParseArticleHeaders(connection_, slot_, found_decoder, context_);
    if (found == 0) return LineResult::kDone;
    if (found < 0) return LineResult::kFailed;
    if (!CompleteFile(file_, claims_, context_)) return LineResult::kFailed;
    file_ = CreateOutputFile(slot_, context_);
    if (!file_.IsOpen()) return LineResult::kFailed;
    slot_.post->signature_count = 0;
    return LineResult::kKeepReading;
}

// Decoded data goes to the file in blocks of (nearly) the buffer's size: a full buffer is written
// out before the next line is decoded into it.
unsigned char* PartReader::Room(size_t count) {
    if (slot_.post->pending + count > slot_.post->capacity && !FlushPending()) return nullptr;
    return slot_.post->decoded.get() + slot_.post->pending;
}

LineResult PartReader::Decoded(const unsigned char* bytes, int count) {
    const auto decoded = static_cast<uint32_t>(count);
    slot_.post->file_bytes += decoded;
    if (context_.max_file_bytes != kNoFileSizeLimit &&
        slot_.post->file_bytes > context_.max_file_bytes) {
        context_.ReportAbandoned(slot_.post->file_name +
                                 " - Larger than the Maximum File Size of " +
                                 std::to_string(context_.max_file_bytes) + " Bytes");
        return LineResult::kFailed;
    }
    const bool collecting = slot_.post->signature_count != kSignatureTested;
    if (collecting) {
        const size_t have = static_cast<size_t>(slot_.post->signature_count);
        const size_t take = std::min<size_t>(decoded, kSignatureBlockBytes - have);
        std::memcpy(slot_.post->signature_block.data() + have, bytes, take);
    }
    slot_.post->pending += decoded;
    if (!collecting) return LineResult::kKeepReading;

    slot_.post->signature_count += count;
    if (static_cast<size_t>(slot_.post->signature_count) < kSignatureBlockBytes) {
        return LineResult::kKeepReading;
    }
    slot_.post->signature_count = kSignatureTested;
    if (claims_.Claim(MakeSignature(slot_.post->signature_block))) return LineResult::kKeepReading;
    context_.ReportAbandoned(slot_.post->file_name + " - Already Downloaded");
    return LineResult::kFailed;
}

bool PartReader::FlushPending() {
    const uint32_t pending = slot_.post->pending;
    slot_.post->pending = 0;
    if (pending == 0 || file_.Write(slot_.post->decoded.get(), pending)) return true;
    context_.ReportError(kErrorOutputFile, nullptr);
    return false;
}

// The end-of-post notice: an empty file name with the path of the post's (last) file, and
// whether every file of the post was completed.
void NotifyPostDone(WorkerSlot& slot, const DownloadContext& context, PostOutcome outcome) {
    const EngineCallbacks& events = context.events();
    if (events.onFile == nullptr) return;
    char path[kOutputPathSize] = {};
    slot.post->output_path.copy(path, kOutputPathSize - 1);
    const PostJob& post = *slot.post->job;
    events.onFile(post.group.c_str(), post.subject.c_str(), "", path, 0,
                  static_cast<uint32_t>(outcome), slot.control.index);
}

// Decodes the rest of the first article and every further part into the file: 0 when all
// went well.
int DecodeParts(BufferSocket& connection, BufferSocket& firstArticle, PostOutput& output,
                WorkerSlot& slot, Decoder decoder, const DownloadContext& context) {
    PartRequests requests(connection, slot, context);
    requests.SendAhead();
    int result = PartReader(firstArticle, output, slot, decoder, context).Run();
    for (size_t part = 0; part < slot.post->job->parts.size(); ++part) {
        if (result != 0) break;
        BufferSocket* source = nullptr;
        result = requests.Next(part, source);
        if (result != 0) break;
        StartArticle(slot);
        result = PartReader(*source, output, slot, decoder, context).Run();
    }
    if (result == 0 && decoder == Decoder::kYenc) {
        const YencFault fault = output.yenc.EndPost();
        if (fault != YencFault::kNone) result = ResultOf(YencFailed(context, slot, fault));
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

int TransferPost(BufferSocket& connection, BufferSocket& firstArticle, WorkerSlot& slot,
                 Decoder decoder, const DownloadContext& context) {
    PostOutcome outcome = kPostIncomplete;
    int result = -1;
    {
        // Declared first, so that a file left incomplete (also by an exception) is removed
        // before its signatures are given back.
        SignatureClaims claims(context.signatures);
        OutputFile file = CreateOutputFile(slot, context);
        if (file.IsOpen()) {
            PostOutput output{file, claims, {}};
            result = DecodeParts(connection, firstArticle, output, slot, decoder, context);
            if (result == 0 && !CompleteFile(file, claims, context)) result = -1;
            if (result == 0) outcome = kPostCompleted;
        }
    }
    NotifyPostDone(slot, context, outcome);
    return result;
}

}  // namespace gw
