// gw_decode_file: decodes a uuencoded, base64 or yEnc file line by line with the product's line
// functions, to compare their speed with other decoders on the same data. yEnc data lines are
// also run through CRC-32, as a download checks every part. It reads through a buffer the size
// of a worker's line reader and writes in blocks of BYTES.
//   gw_decode_file [--write-block BYTES] uu|base64|yenc INPUT [OUTPUT]
// OUTPUT defaults to /dev/null, BYTES to 262144 (256 KiB, the body transfer's write block).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "decode/decoders.h"
#include "decode/yenc.h"

namespace {

// As much as a download worker's line reader holds.
constexpr std::size_t kReadBytes = 64 * 1024;
constexpr std::size_t kDefaultWriteBlock = 256 * 1024;
// A write block holds at least the bytes of the longest line.
constexpr std::size_t kSmallestWriteBlock = 4096;

class OutputBuffer {
  public:
    OutputBuffer(int fd, std::size_t block) : fd_(fd), bytes_(block) {}

    // Room for at least `needed` bytes at the returned position.
    unsigned char* Reserve(std::size_t needed) {
        if (bytes_.size() - used_ < needed) Flush();
        return bytes_.data() + used_;
    }
    void Commit(int count) { used_ += static_cast<std::size_t>(count); }

    bool Flush() {
        for (std::size_t done = 0; done < used_;) {
            const ssize_t wrote = write(fd_, bytes_.data() + done, used_ - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return ok_ = false;
            done += static_cast<std::size_t>(wrote);
        }
        used_ = 0;
        return ok_;
    }

  private:
    int fd_;
    std::vector<unsigned char> bytes_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

enum class Format { kUu, kBase64, kYenc };

class LineDecoder {
  public:
    LineDecoder(Format format, OutputBuffer* out) : format_(format), out_(out) {}

    // `line` is NUL-terminated (at line[size]) without its line end.
    void Take(char* line, std::size_t size) {
        if (format_ == Format::kYenc) {
            TakeYenc(line);
        } else if (format_ == Format::kBase64) {
            const int length = gw::IsBase64Line(line, size);
            if (length < 0) return;
            const auto needed = static_cast<std::size_t>(3 * (length / 4));
            out_->Commit(gw::DecodeBase64(line, length, out_->Reserve(needed)));
        } else if (!begun_) {
            char name[gw::kBeginNameBufferSize];
            begun_ = gw::ParseBeginLine(line, name) >= 0;
        } else if (!ended_) {
            ended_ = line[0] == 'e' && std::strcmp(line, "end") == 0;
            const int length = gw::IsUuLine(line, size);
            if (length < 0) return;
            out_->Commit(gw::DecodeUuLine(line, length, out_->Reserve(gw::kUuMaxLineBytes)));
        }
    }

    uint32_t crc() const { return crc_; }

  private:
    // Lines outside "=ybegin" ... "=yend" and the "=y" lines themselves carry no data.
    void TakeYenc(const char* line) {
        if (line[0] == '=' && line[1] == 'y') {
            const auto header = gw::ParseYencHeader(line);
            if (header) begun_ = header->keyword != gw::YencKeyword::kEnd;
            return;
        }
        if (!begun_) return;
        const int length = static_cast<int>(std::strlen(line));
        unsigned char* out = out_->Reserve(static_cast<std::size_t>(length));
        const int count = gw::DecodeYencLine(line, length, out);
        crc_ = gw::Crc32(crc_, out, static_cast<std::size_t>(count));
        out_->Commit(count);
    }

    Format format_;
    uint32_t crc_ = 0;
    bool begun_ = false;
    bool ended_ = false;
    OutputBuffer* out_;
};

// Feeds every line of `in` to the decoder; false when a line does not fit the buffer.
bool DecodeLines(int in, LineDecoder& decoder) {
    std::vector<char> buffer(kReadBytes + 1);  // +1: the NUL after a last line without LF
    std::size_t held = 0;
    for (;;) {
        const ssize_t got = read(in, buffer.data() + held, kReadBytes - held);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        held += static_cast<std::size_t>(got);
        char* line = buffer.data();
        char* const end = buffer.data() + held;
        while (char* lf = static_cast<char*>(std::memchr(line, '\n', end - line))) {
            *lf = '\0';
            decoder.Take(line, static_cast<std::size_t>(lf - line));
            line = lf + 1;
        }
        held = static_cast<std::size_t>(end - line);
        if (got == 0) {
            line[held] = '\0';
            if (held > 0) decoder.Take(line, held);
            return true;
        }
        if (held == kReadBytes) return false;
        std::memmove(buffer.data(), line, held);
    }
}

struct Options {
    std::size_t write_block = kDefaultWriteBlock;
    std::string_view mode;
    const char* input = nullptr;
    const char* output = "/dev/null";
};

bool ParseOptions(int argc, char** argv, Options* options) {
    int at = 1;
    if (argc > at + 1 && std::string_view(argv[at]) == "--write-block") {
        char* end = nullptr;
        options->write_block = std::strtoul(argv[at + 1], &end, 10);
        if (*end != '\0' || options->write_block < kSmallestWriteBlock) return false;
        at += 2;
    }
    const int left = argc - at;
    if (left < 2 || left > 3) return false;
    options->mode = argv[at];
    options->input = argv[at + 1];
    if (left == 3) options->output = argv[at + 2];
    return options->mode == "uu" || options->mode == "base64" || options->mode == "yenc";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: %s [--write-block BYTES>=%zu] uu|base64|yenc INPUT [OUTPUT]\n",
                     argv[0], kSmallestWriteBlock);
        return 2;
    }
    const int in = open(options.input, O_RDONLY | O_CLOEXEC);
    const int out = open(options.output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", in < 0 ? options.input : options.output,
                     std::strerror(errno));
        return 1;
    }
    OutputBuffer buffer(out, options.write_block);
    const Format format = options.mode == "uu"     ? Format::kUu
                          : options.mode == "yenc" ? Format::kYenc
                                                   : Format::kBase64;
    LineDecoder decoder(format, &buffer);
    if (!DecodeLines(in, decoder)) {
        std::fprintf(stderr, "read error or line longer than %zu bytes\n", kReadBytes);
        return 1;
    }
    if (!buffer.Flush()) {
        std::fprintf(stderr, "cannot write %s\n", options.output);
        return 1;
    }
    if (format == Format::kYenc) std::printf("crc32=%08x\n", decoder.crc());
    return 0;
}
