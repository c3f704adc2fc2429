// Checks of a yEnc post: each article's range and CRC, then the file as a whole.
#include <algorithm>

#include "decode/yenc.h"

namespace gw {

// Reached only by a value that none of the cases above names.
const char* YencFaultText(YencFault fault) {
    switch (fault) {
        case YencFault::kNone:
            return "";
        case YencFault::kNoSize:
            return "yEnc header without a file size";
        case YencFault::kBadRange:
            return "yEnc part range outside the file";
        case YencFault::kOtherFile:
            return "yEnc parts of different files";
        case YencFault::kNoEnd:
            return "yEnc part without its end line";
        case YencFault::kSizeMismatch:
            return "yEnc part size mismatch";
        case YencFault::kPartMismatch:
            return "yEnc part number mismatch";
        case YencFault::kPartCrcMismatch:
            return "yEnc part CRC mismatch";
        case YencFault::kIncomplete:
            return "yEnc parts do not make up the file";
        case YencFault::kFileCrcMismatch:
            return "yEnc file CRC mismatch";
    }
    return "yEnc error";
}

YencFault YencPost::BeginArticle(const YencHeader& ybegin, const YencHeader* ypart,
                                 uint64_t& offset) {
    if (!ybegin.size) return YencFault::kNoSize;
    if (file_size_ && *file_size_ != *ybegin.size) return YencFault::kOtherFile;
    // The file size and part number are stored before the part's range is checked, so they stay
    // set even when this article then fails with kBadRange.
    file_size_ = ybegin.size;
    part_ = ybegin.part;
    current_ = {0, *ybegin.size, 0};
    decoded_ = 0;
    current_crc_.Reset();
    if (ybegin.part) {
        // yEnc counts file positions from 1, both ends included.
        if (ypart == nullptr || !ypart->begin || !ypart->end) return YencFault::kBadRange;
        const uint64_t begin = *ypart->begin;
        const uint64_t end = *ypart->end;
        if (begin < 1 || begin > end || end > *ybegin.size) return YencFault::kBadRange;
        // Example: begin=1, end=384000 gives first 0 and size 384000; begin=384001, end=500000
        // gives first 384000 and size 116000.
        current_ = {begin - 1, end - begin + 1, 0};
    }
    offset = current_.first;
    return YencFault::kNone;
}

YencFault YencPost::Decoded(const unsigned char* bytes, std::size_t count) {
    current_crc_.Add(bytes, count);
    decoded_ += count;
    // Bytes past the range are still counted and folded into the CRC; the fault comes from the
    // first call that goes over.
    return decoded_ > current_.size ? YencFault::kSizeMismatch : YencFault::kNone;
}

YencFault YencPost::EndArticle(const YencHeader& yend) {
    // Without a =ypart the range is the whole file, so a single-part article must decode to
    // exactly the =ybegin size.
    if (decoded_ != current_.size || (yend.size && *yend.size != decoded_))
        return YencFault::kSizeMismatch;
    if (yend.part && part_ && *yend.part != *part_) return YencFault::kPartMismatch;
    current_.crc = current_crc_.Value();
    if (yend.pcrc32 && *yend.pcrc32 != current_.crc) return YencFault::kPartCrcMismatch;
    // The whole-file CRC may appear on each end line; the first one seen is kept, and later ones
    // must agree with it.
    if (yend.crc32) {
        if (file_crc_ && *file_crc_ != *yend.crc32) return YencFault::kFileCrcMismatch;
        file_crc_ = yend.crc32;
    }
    pieces_.push_back(current_);
    return YencFault::kNone;
}

YencFault YencPost::EndPost() {
    // Once sorted by offset, pieces must follow on from 0 with no gap or overlap: {0,100} then
    // {100,50} cover 150, while a repeated or overlapping piece fails the offset test.
    std::sort(pieces_.begin(), pieces_.end(),
              [](const Piece& a, const Piece& b) { return a.first < b.first; });
    uint64_t covered = 0;
    uint32_t crc = 0;
    for (const Piece& piece : pieces_) {
        if (piece.first != covered) return YencFault::kIncomplete;
        // The file CRC is built from the parts' CRCs in file order, not from the bytes again.
        crc = Crc32Combine(crc, piece.crc, piece.size);
        covered += piece.size;
    }
    if (covered != file_size()) return YencFault::kIncomplete;
    if (file_crc_ && *file_crc_ != crc) return YencFault::kFileCrcMismatch;
    return YencFault::kNone;
}

}  // namespace gw
