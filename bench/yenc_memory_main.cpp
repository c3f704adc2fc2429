// gw_yenc_memory: times the yEnc line decoder and CRC-32 on an encoded file held in memory, the
// way the body transfer calls them: the text cut into lines at LF, a line's doubled leading dot
// undone, each data line decoded and its bytes handed to a Crc32Gatherer, as YencPost does.
// Reading the file is not timed. Prints the best time of RUNS (default 5), the decoded size
// and the CRC-32:
//   gw_yenc_memory INPUT [RUNS] [OUTPUT]    -> "seconds=S bytes=N crc32=XXXXXXXX"
// OUTPUT, when given, receives the decoded bytes of the last run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "decode/yenc.h"

namespace {

struct Decoded {
    std::size_t bytes = 0;
    uint32_t crc = 0;
};

// Lines outside "=ybegin" ... "=yend" count too: the file may hold bare encoded text.
Decoded DecodeAll(const std::vector<char>& text, std::size_t size,
                  std::vector<unsigned char>& out) {
    Decoded result;
    gw::Crc32Gatherer crc;
    const char* line = text.data();
    const char* const end = text.data() + size;
    unsigned char* at = out.data();
    while (line < end) {
        const char* lf = static_cast<const char*>(std::memchr(line, '\n', end - line));
        const char* const next = lf != nullptr ? lf + 1 : end;
        if (line[0] == '.') ++line;  // dot-stuffing undone
        if (!(line[0] == '=' && line[1] == 'y')) {
            const int count = gw::DecodeYencLine(line, static_cast<int>(next - line), at);
            crc.Add(at, static_cast<std::size_t>(count));
            at += count;
        }
        line = next;
    }
    result.bytes = static_cast<std::size_t>(at - out.data());
    result.crc = crc.Value();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s INPUT [RUNS] [OUTPUT]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t size = text.size();
    text.resize(size + 2);  // NULs after the text: a line's first two characters can be looked at
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<unsigned char> out(size);
    double best = 0;
    Decoded decoded;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        decoded = DecodeAll(text, size, out);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (run == 0 || took.count() < best) best = took.count();
    }
    if (argc > 3) {
        std::ofstream(argv[3], std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()),
                   static_cast<std::streamsize>(decoded.bytes));
    }
    std::printf("seconds=%.6f bytes=%zu crc32=%08x\n", best, decoded.bytes, decoded.crc);
    return 0;
}
