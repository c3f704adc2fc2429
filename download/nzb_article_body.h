// The body of one article of an NZB file, decoded into memory line by line: yEnc, whose
// "=ybegin", "=ypart" and "=yend" lines say where the bytes go in the file and which CRC they
// must give, or uuencode, whose bytes follow those of the article before. The bytes are kept
// until the whole article is checked, so that a damaged article never reaches the file.
//
// Belongs to the worker that fetches the article; Reset makes it ready for the next one and
// keeps its memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gw {

class NzbArticleBody {
  public:
    enum class Encoding { kNone, kYenc, kUuencode };

    void Reset();
    // One piece of a body line, dot-stuffing undone; `continues`: it goes on a line longer than
    // one piece. The line may be cut at its first CR or LF.
    void TakeLine(char* line, int length, bool continues);
    // At the article's end: empty when its bytes are what its lines announced, else why not.
    std::string Check() const;

    Encoding encoding() const { return encoding_; }
    std::span<const unsigned char> bytes() const { return {buffer_.data(), size_}; }
    // yEnc: where the first byte goes; uuencode: unknown (the caller knows).
    uint64_t offset() const { return offset_; }
    // The name the article gives ("=ybegin name=" or the begin line), empty when none.
    const std::string& name() const { return name_; }
    // The whole file's size ("=ybegin size="), when given.
    std::optional<uint64_t> fileSize() const { return file_size_; }
    // The article's CRC-32 as its "=yend" gives it, which Check compares with its bytes.
    std::optional<uint32_t> crc() const { return crc_; }

  private:
    enum class State { kSeek, kSeekPart, kYencData, kUuData, kEnded };

    void Seek(char* line, int length);
    void YencData(const char* line, int length, bool continues);
    void UuData(char* line, int length);
    void Fail(const char* fault);
    // Room for `count` more bytes at the end of the decoded ones.
    unsigned char* Room(size_t count);

    State state_ = State::kSeek;
    Encoding encoding_ = Encoding::kNone;
    // The decoded bytes are the first size_ of the buffer, which only grows: filling it anew
    // for each line would cost as much as decoding.
    std::vector<unsigned char> buffer_;
    size_t size_ = 0;
    uint64_t offset_ = 0;
    std::string name_;
    std::optional<uint64_t> file_size_;
    std::optional<uint64_t> part_size_;  // from "=ypart", or the file size for a single part
    std::optional<uint64_t> end_size_;   // from "=yend"
    std::optional<uint32_t> crc_;        // the one "=yend" gives for this article
    bool ended_ = false;                 // "=yend" or the uuencode "end" line came
    std::string fault_;
};

}  // namespace gw
