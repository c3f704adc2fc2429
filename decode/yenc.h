// yEnc attachments: the data-line decoder, the parser of the "=ybegin", "=ypart" and "=yend"
// lines, CRC-32, and the checks that tie an article's decoded bytes to what its lines announce.
//
// The line functions keep no state and allocate nothing: any thread may call them. They take a
// line as the body transfer hands it to every decoder, with NNTP dot-stuffing already undone;
// its CR LF or LF line end may still be there. A YencPost belongs to the one worker thread that
// transfers the post.
//
// Escapes never span lines: an "=" that ends a line decodes to nothing, and the CRC of the part
// then tells that a byte went missing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace gw {

// Longest article line NNTP carries (998 characters and CR LF); the decoder itself takes any
// length.
inline constexpr int kYencMaxLineLength = 998;

// Decodes one data line of `length` characters into `out`, which holds at least `length` bytes.
// The line ends at its first CR or LF, or after `length` characters. Returns the number of
// bytes written; it may write anywhere in the `length` bytes. Uses AVX-512 with byte
// compression where the machine has it, else AVX2, else SSE2.
int DecodeYencLine(const char* line, int length, unsigned char* out);

// The same, one character at a time: the reference that the fast path must match.
int DecodeYencLineScalar(const char* line, int length, unsigned char* out);

enum class YencKeyword { kBegin, kPart, kEnd };  // "=ybegin", "=ypart", "=yend"

// The fields of one "=y" line. Absent fields, and fields whose value is no number that fits,
// are empty. `name` views the parsed line: it runs from after "name=" to the line end, blanks
// included.
struct YencHeader {
    YencKeyword keyword = YencKeyword::kBegin;
    std::optional<uint64_t> line{}, size{}, part{}, total{}, begin{}, end{};
    std::optional<uint32_t> pcrc32{}, crc32{};
    std::string_view name{};
};

// Parses a "=ybegin", "=ypart" or "=yend" line, its fields in any order; nothing when the line
// is none of them.
std::optional<YencHeader> ParseYencHeader(std::string_view line);

// CRC-32 (ISO-HDLC, as zip and yEnc use it) of `size` bytes continued from `crc`, which is 0
// for the first block.
uint32_t Crc32(uint32_t crc, const unsigned char* bytes, std::size_t size);

// The CRC-32 of A followed by B, from the CRC-32 of A, the CRC-32 of B and B's length.
uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);

// The CRC-32 of bytes handed over a few at a time, as decoded lines come: they are gathered and
// checksummed a block at a time, which is several times faster than Crc32 on each line.
class Crc32Gatherer {
  public:
    void Add(const unsigned char* bytes, std::size_t count) {
        if (count > kBlockSize - held_) return AddPastBlock(bytes, count);
        if (count == 0) return;  // `bytes` may then be null, which memcpy must not get
        std::memcpy(block_.data() + held_, bytes, count);
        held_ += count;
    }
    // The CRC-32 of every byte added since construction or the last Reset.
    uint32_t Value() const;
    void Reset();

  private:
    static constexpr std::size_t kBlockSize = 8192;

    // Add for bytes that do not fit into what the block has left.
    void AddPastBlock(const unsigned char* bytes, std::size_t count);

    uint32_t crc_ = 0;  // of the bytes before the held ones
    std::size_t held_ = 0;
    std::array<unsigned char, kBlockSize> block_;
};

// Why a yEnc post cannot be trusted; YencFaultText gives the text to report.
enum class YencFault {
    kNone,
    kNoSize,           // "=ybegin" without a usable size
    kBadRange,         // "=ypart" missing, or its range outside the file
    kOtherFile,        // an article's "=ybegin" gives another file size than the first
    kNoEnd,            // the article ended before its "=yend"
    kSizeMismatch,     // decoded bytes differ from the range or from the "=yend" size
    kPartMismatch,     // "=yend" names another part than "=ybegin"
    kPartCrcMismatch,  // the bytes of an article do not give its CRC-32
    kIncomplete,       // the articles leave a gap in the file or overlap
    kFileCrcMismatch,  // the whole file does not give the CRC-32 that "=yend" announced
};

const char* YencFaultText(YencFault fault);

// Follows one post through its articles, in any order: where each article's bytes belong, and
// whether they are what its "=y" lines announced. Call BeginArticle, Decoded for every decoded
// byte of the article, EndArticle; after the last article, EndPost.
class YencPost {
  public:
    // The article's "=ybegin", and its "=ypart" when the "=ybegin" names a part. On kNone,
    // `offset` is where the article's first decoded byte goes in the file.
    YencFault BeginArticle(const YencHeader& ybegin, const YencHeader* ypart, uint64_t& offset);
    // kSizeMismatch once the article's bytes run past its range: nothing more of it may be
    // written.
    YencFault Decoded(const unsigned char* bytes, std::size_t count);
    YencFault EndArticle(const YencHeader& yend);
    // The articles cover the file once, and give its CRC-32 when one was announced.
    YencFault EndPost();

    uint64_t file_size() const { return file_size_.value_or(0); }

  private:
    struct Piece {
        uint64_t first = 0;  // 0-based offset
        uint64_t size = 0;
        uint32_t crc = 0;
    };

    std::optional<uint64_t> file_size_;
    std::optional<uint32_t> file_crc_;
    std::optional<uint64_t> part_;  // of the article being read
    Piece current_;
    uint64_t decoded_ = 0;
    Crc32Gatherer current_crc_;
    std::vector<Piece> pieces_;
};

}  // namespace gw
