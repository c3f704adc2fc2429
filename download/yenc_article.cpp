/*
 * Reads one article's lines through a four-state machine: seeking "=ybegin", seeking "=ypart",
 * data, and ended. TakeLine tells the caller what each line is, and the caller decodes data lines
 * and passes the bytes to Decoded. The headers and bytes go to the shared YencPost, which runs the
 * checks that span the whole post.
 */
#include "download/yenc_article.h"

#include <cstring>
#include <optional>

namespace gw {
namespace {

// Every "=y" line starts so; a data line never does, since encoders escape no "y".
bool MayBeKeywordLine(const char* line) {
    return line[0] == '=' && line[1] == 'y';
}

}  // namespace

YencArticle::Line YencArticle::TakeLine(const char* line) {
    std::optional<YencHeader> header;
    // Only a line starting "=y" is parsed. One that fails to parse leaves header empty, so in the
    // data state it counts as data.
    if (MayBeKeywordLine(line)) header = ParseYencHeader(line);
    switch (state_) {
        case State::kSeekBegin:
            if (!header || header->keyword != YencKeyword::kBegin) return Line::kSkip;
            ybegin_ = *header;
            ybegin_.name = {};
            if (ybegin_.part) {
                state_ = State::kSeekPart;
                return Line::kSkip;
            }
            return Begin(nullptr);
        case State::kSeekPart:
            // After a "=ybegin" that names a part, any other line, data included, is a range
            // fault.
            if (!header || header->keyword != YencKeyword::kPart) return Fail(YencFault::kBadRange);
            return Begin(&*header);
        case State::kData:
            if (!header) return Line::kData;
            if (header->keyword != YencKeyword::kEnd) return Fail(YencFault::kNoEnd);
            // The state becomes ended before EndArticle's check, so lines after "=yend" are
            // skipped even when that check fails.
            state_ = State::kEnded;
            if (const YencFault fault = post_.EndArticle(*header); fault != YencFault::kNone)
                return Fail(fault);
            return Line::kSkip;
        case State::kEnded:
            return Line::kSkip;
    }
    return Line::kSkip;
}

YencArticle::Line YencArticle::Begin(const YencHeader* ypart) {
    const YencFault fault = post_.BeginArticle(ybegin_, ypart, offset_);
    if (fault != YencFault::kNone) return Fail(fault);
    state_ = State::kData;
    return Line::kStart;
}

YencArticle::Line YencArticle::Fail(YencFault fault) {
    fault_ = fault;
    return Line::kFault;
}

YencFault YencArticle::Decoded(const unsigned char* bytes, std::size_t count) {
    return post_.Decoded(bytes, count);
}

YencFault YencArticle::End() const {
    return state_ == State::kEnded ? YencFault::kNone : YencFault::kNoEnd;
}

}  // namespace gw
