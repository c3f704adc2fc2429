/*
 * Runs a state machine over an article's body lines. It seeks an "=ybegin" line (then "=ypart"
 * when the begin line names a part), a uuencode begin line or a bare uuencode data line. It then
 * decodes each data line into a buffer that only grows, and stops at "=yend" or "end". Fail keeps
 * only the first fault and ends decoding. Check compares the decoded count, offset and CRC with
 * what the yEnc lines announced; uuencoded bytes are accepted as decoded.
 */
#include "download/nzb_article_body.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "decode/decoders.h"
#include "decode/yenc.h"

namespace gw {
namespace {

std::string_view WithoutLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

bool StartsWith(const char* line, const char* prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

unsigned char* NzbArticleBody::Room(size_t count) {
    // Growth at least doubles: with 100 bytes of room, 90 used and 20 asked for, the buffer
    // becomes max(110, 200) = 200 bytes, so the number of resizes grows only with the log of the
    // body size.
    if (buffer_.size() < size_ + count) buffer_.resize(std::max(size_ + count, 2 * buffer_.size()));
    return buffer_.data() + size_;
}

void NzbArticleBody::Reset() {
    size_ = 0;
    state_ = State::kSeek;
    encoding_ = Encoding::kNone;
    offset_ = 0;
    name_.clear();
    file_size_.reset();
    part_size_.reset();
    end_size_.reset();
    crc_.reset();
    ended_ = false;
    fault_.clear();
}

void NzbArticleBody::Fail(const char* fault) {
    // Later faults still end decoding but do not replace the first text.
    if (fault_.empty()) fault_ = fault;
    state_ = State::kEnded;
}

void NzbArticleBody::TakeLine(char* line, int length, bool continues) {
    switch (state_) {
        case State::kSeek:
        case State::kSeekPart:
            // Header lines are only parsed from a line's start: a piece that continues a long line
            // is skipped while seeking.
            if (!continues) Seek(line, length);
            break;
        case State::kYencData:
            YencData(line, length, continues);
            break;
        case State::kUuData:
            if (!continues) UuData(line, length);
            break;
        case State::kEnded:
            break;
    }
}

void NzbArticleBody::Seek(char* line, int length) {
    const std::string_view text(line, static_cast<size_t>(length));
    if (state_ == State::kSeekPart) {
        const std::optional<YencHeader> ypart = ParseYencHeader(text);
        if (!ypart || ypart->keyword != YencKeyword::kPart || !ypart->begin || !ypart->end ||
            *ypart->begin == 0 || *ypart->end < *ypart->begin || *ypart->end > *file_size_) {
            Fail(YencFaultText(YencFault::kBadRange));
            return;
        }
        offset_ = *ypart->begin - 1;
        part_size_ = *ypart->end - *ypart->begin + 1;
        state_ = State::kYencData;
        return;
    }
    if (StartsWith(line, "=ybegin ")) {
        const std::optional<YencHeader> ybegin = ParseYencHeader(text);
        // A begin line without size= ends the article with a fault, since no range could be
        // checked.
        if (!ybegin || !ybegin->size) {
            Fail(YencFaultText(YencFault::kNoSize));
            return;
        }
        encoding_ = Encoding::kYenc;
        name_ = WithoutLineEnd(ybegin->name);
        file_size_ = ybegin->size;
        if (ybegin->part) {
            state_ = State::kSeekPart;
        } else {
            // A single-part article covers the whole file from offset 0.
            part_size_ = file_size_;
            state_ = State::kYencData;
        }
        return;
    }
    char name[kBeginNameBufferSize];
    // A positive result from ParseBeginLine is taken as a uuencode begin line, and its name is
    // kept.
    if (ParseBeginLine(line, name) > 0) {
        encoding_ = Encoding::kUuencode;
        name_ = WithoutLineEnd(name);
        state_ = State::kUuData;
        return;
    }
    // Later articles of a uuencoded file carry data lines only.
    if (IsUuLine(line) > 0) {
        encoding_ = Encoding::kUuencode;
        state_ = State::kUuData;
        // The line that revealed the encoding is decoded at once, so its bytes are not lost.
        UuData(line, length);
    }
}

void NzbArticleBody::YencData(const char* line, int length, bool continues) {
    // Only a line start can be "=yend"; a continuing piece is always decoded as data.
    if (!continues && StartsWith(line, "=yend")) {
        const std::optional<YencHeader> yend = ParseYencHeader(std::string_view(line, length));
        if (!yend || yend->keyword != YencKeyword::kEnd) {
            Fail(YencFaultText(YencFault::kNoEnd));
            return;
        }
        end_size_ = yend->size;
        // A part's own CRC is pcrc32; an article that is the whole file has only crc32.
        crc_ = yend->part ? yend->pcrc32 : (yend->pcrc32 ? yend->pcrc32 : yend->crc32);
        ended_ = true;
        state_ = State::kEnded;
        return;
    }
    // Room of one byte per input character is enough, because yEnc never decodes a line to more
    // bytes than it has characters.
    size_ += static_cast<size_t>(DecodeYencLine(line, length, Room(static_cast<size_t>(length))));
}

void NzbArticleBody::UuData(char* line, int length) {
    // The line must be exactly "end" once its line end is removed, so a data line starting with
    // "end" is still decoded.
    if (StartsWith(line, "end") && WithoutLineEnd(std::string_view(line, length)) == "end") {
        ended_ = true;
        state_ = State::kEnded;
        return;
    }
    const int characters = IsUuLine(line);
    // Lines that are not uuencode data are passed over without ending the body.
    if (characters <= 0) return;
    size_ += static_cast<size_t>(DecodeUuLine(line, characters, Room(kUuMaxLineBytes)));
}

std::string NzbArticleBody::Check() const {
    if (!fault_.empty()) return fault_;
    switch (encoding_) {
        case Encoding::kNone:
            return "no attachment in the article";
        // Uuencode announces no size or CRC, so the decoded bytes are accepted as they are.
        case Encoding::kUuencode:
            return {};
        case Encoding::kYenc:
            break;
    }
    if (!ended_) return YencFaultText(YencFault::kNoEnd);
    // For example, "=ypart begin=384001 end=768000" needs exactly 384000 decoded bytes, an "=yend
    // size=" of 384000 when given, and a file size of at least 768000.
    if (size_ != *part_size_ || (end_size_ && *end_size_ != size_) ||
        offset_ + size_ > *file_size_) {
        return YencFaultText(YencFault::kSizeMismatch);
    }
    // The CRC is computed over the decoded bytes only; with no CRC announced this test is left
    // out.
    if (crc_ && Crc32(0, buffer_.data(), size_) != *crc_) {
        return YencFaultText(YencFault::kPartCrcMismatch);
    }
    return {};
}

}  // namespace gw
