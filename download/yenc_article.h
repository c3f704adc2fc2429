// One article of a yEnc post as the body transfer reads it, line by line: text before its
// "=ybegin" line is skipped, a "=ypart" line must follow a "=ybegin" that names a part, the
// lines up to "=yend" are data, and text after "=yend" is skipped again. The post's checks
// (ranges, sizes, CRCs) are the YencPost's, which lives as long as the post.
//
// Belongs to the worker thread that transfers the post; it keeps a reference to the YencPost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/yenc.h"

namespace gw {

class YencArticle {
  public:
    enum class Line {
        kSkip,   // no data: nothing to decode
        kStart,  // the data begins; its first byte goes to offset() in the file
        kData,   // a data line: decode it, then hand the bytes to Decoded
        kFault,  // the article contradicts its "=y" lines: see fault()
    };

    explicit YencArticle(YencPost& post) : post_(post) {}

    // One whole line (dot-stuffing undone, its line end may be there).
    Line TakeLine(const char* line);
    // Whether a piece continuing an over-long line is data.
    bool InData() const { return state_ == State::kData; }
    // The article's decoded bytes, in order; a fault once they run past the article's range.
    YencFault Decoded(const unsigned char* bytes, std::size_t count);
    // At the article's end line: a fault unless its "=yend" came.
    YencFault End() const;

    uint64_t offset() const { return offset_; }
    YencFault fault() const { return fault_; }

  private:
    enum class State { kSeekBegin, kSeekPart, kData, kEnded };

    Line Begin(const YencHeader* ypart);
    Line Fail(YencFault fault);

    YencPost& post_;
    State state_ = State::kSeekBegin;
    YencHeader ybegin_;  // its name is not kept: it viewed a line buffer since reused
    uint64_t offset_ = 0;
    YencFault fault_ = YencFault::kNone;
};

}  // namespace gw
