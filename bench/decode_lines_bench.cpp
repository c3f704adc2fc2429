// Line-by-line decoding throughput, as the body transfer does it (test the line, then decode
// it), in bytes of decoded output per second, beside a memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/decoders.h"

namespace {

// Each pass decodes 4 MiB, and only these decoded bytes are counted as processed, so every
// benchmark reports a rate over the same output.
constexpr std::size_t kDecodedBytes = 4 * 1024 * 1024;
constexpr std::size_t kUuLineBytes = 45;
constexpr std::size_t kBase64LineBytes = 57;  // 76 characters

// A fixed-seed linear congruential generator keeps only the top byte of its state, so every call
// returns the same bytes and the benchmarks decode identical data.
std::vector<unsigned char> RandomBytes() {
    std::vector<unsigned char> bytes(kDecodedBytes);
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (unsigned char& b : bytes) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        b = static_cast<unsigned char>(state >> 56);
    }
    return bytes;
}

// Zero is written as '`' instead of a space, so no encoded character is a blank.
char UuChar(unsigned value) {
    return value == 0 ? '`' : static_cast<char>(' ' + value);
}

// Lines are stored one after another, each NUL-terminated, as a line reader leaves them.
std::string UuLines(const std::vector<unsigned char>& bytes) {
    std::string lines;
    // With 4194304 bytes this gives 93206 full lines of 45 bytes and a last line of 34.
    for (std::size_t start = 0; start < bytes.size(); start += kUuLineBytes) {
        const std::size_t count = std::min(kUuLineBytes, bytes.size() - start);
        lines += UuChar(static_cast<unsigned>(count));
        // Three bytes become four characters, and a short last group is padded with zeros, so the
        // 34-byte line holds 12 groups, or 48 characters.
        for (std::size_t i = 0; i < count; i += 3) {
            unsigned group[3] = {};
            for (std::size_t j = 0; j < 3 && i + j < count; ++j) group[j] = bytes[start + i + j];
            lines += UuChar(group[0] >> 2);
            lines += UuChar(((group[0] & 3) << 4) | (group[1] >> 4));
            lines += UuChar(((group[1] & 15) << 2) | (group[2] >> 6));
            lines += UuChar(group[2] & 63);
        }
        lines += '\0';
    }
    return lines;
}

std::string Base64Lines(const std::vector<unsigned char>& bytes) {
    std::string lines;
    std::vector<char> text(gw::EncodedBase64Size(kBase64LineBytes));
    for (std::size_t start = 0; start < bytes.size(); start += kBase64LineBytes) {
        const std::size_t count = std::min(kBase64LineBytes, bytes.size() - start);
        gw::EncodeBase64(bytes.data() + start, static_cast<int>(count), text.data());
        // The encoder's text is read up to its NUL, and the NUL is kept as the line separator.
        lines.append(text.data(), std::strlen(text.data()) + 1);
    }
    return lines;
}

template <typename IsLine, typename DecodeLine>
void DecodeAllLines(benchmark::State& state, std::string lines, IsLine is_line,
                    DecodeLine decode_line) {
    // The buffer has spare room beyond the decoded total.
    std::vector<unsigned char> out(kDecodedBytes + kBase64LineBytes);
    const char* const end = lines.data() + lines.size();
    for (auto _ : state) {
        unsigned char* at = out.data();
        for (char* line = lines.data(); line != end;) {
            // The returned length finds where the line's NUL is, so stepping length + 1 reaches
            // the next line.
            const int length = is_line(line);
            at += decode_line(line, length, at);
            line += length + 1;
        }
        benchmark::DoNotOptimize(at);
        benchmark::ClobberMemory();
    }
    // The rate is decoded output, not encoded text, so it compares directly with the memcpy
    // baseline.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDecodedBytes));
}

void BM_DecodeUuLines(benchmark::State& state) {
    DecodeAllLines(state, UuLines(RandomBytes()), [](char* line) { return gw::IsUuLine(line); },
                   gw::DecodeUuLine);
}
BENCHMARK(BM_DecodeUuLines);

void BM_DecodeBase64Lines(benchmark::State& state) {
    DecodeAllLines(state, Base64Lines(RandomBytes()), [](char* line) { return gw::IsBase64Line(line); },
                   gw::DecodeBase64);
}
BENCHMARK(BM_DecodeBase64Lines);

// Copying the same 4 MiB gives the ceiling that the decoding rates are set against.
void BM_MemcpyBaseline(benchmark::State& state) {
    const std::vector<unsigned char> bytes = RandomBytes();
    std::vector<unsigned char> out(bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MemcpyBaseline);

}  // namespace

BENCHMARK_MAIN();
