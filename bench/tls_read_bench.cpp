// bench_tls_read: one large article read line by line with BufferSocket::Gets from the test
// news server, in plain text and over TLS through stunnel4 (a throw-away certificate), in the
// same run. Prints the best MB/s of each over the rounds and their ratio.
//   bench_tls_read [--megabytes N] [--rounds R]      (defaults: 64 MB, 3 rounds)
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/flag_values.h"
#include "sockets/sockets.h"
#include "sockets/tls.h"
#include "stunnel.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "tools/newsserver/news_server.h"
#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"

namespace {

// The group of the spool's one post; ReadArticle selects it with GROUP before asking for BODY 1.
constexpr const char* kGroup = "alt.binaries.bench";
constexpr int kReadBufferSize = 64 * 1024;  // the buffer download workers lend their sockets
// The longest line Gets may fill; ReadArticle makes its line vector one larger for the terminating
// NUL.
constexpr int kLineLimit = 4000;
// Receive bound set in Connected, so a stalled server fails a read after 30 s instead of hanging
// the run.
constexpr int kWaitSeconds = 30;
// A decimal megabyte, the same 1000000 bytes MakeSpool uses per requested megabyte.
constexpr double kMegabyte = 1e6;

struct Options {
    int megabytes = 64;
    int rounds = 3;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    if (!gw::bench::ReadFlagValues(
            argc, argv, {{"--megabytes", &options.megabytes}, {"--rounds", &options.rounds}})) {
        std::fprintf(stderr, "usage: bench_tls_read [--megabytes N] [--rounds R]\n");
        std::exit(2);
    }
    return options;
}

// Builds one post of `megabytes` million pseudo-random bytes from a fixed seed, so every run and
// round reads the same article, and writes it yEnc-encoded into the spool the news server serves.
void MakeSpool(const std::filesystem::path& spool, int megabytes) {
    std::mt19937 generator(563);
    std::string bytes(static_cast<size_t>(megabytes) * 1000000, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    gw::postenc::Spool writer(spool);
    gw::postenc::PostOptions options;
    options.group = kGroup;
    gw::postenc::AddToSpool(writer, kGroup, gw::postenc::YencPost({"big.bin", bytes}, 1, options));
}

// True when a line arrived and its first three characters are the wanted code, e.g. "211 3 1 3
// ..." matches "211"; a timeout or a closed connection makes Gets return null and this false.
bool Expect(BufferSocket& socket, std::vector<char>& line, const char* status) {
    return socket.Gets(line.data(), kLineLimit) != nullptr &&
           std::strncmp(line.data(), status, 3) == 0;
}

// Seconds to read the article body through `socket` (connected, TLS started when wanted);
// `bytes` receives the characters read.
double ReadArticle(BufferSocket& socket, size_t& bytes) {
    std::vector<char> buffer(kReadBufferSize);
    std::vector<char> line(kLineLimit + 1);
    // The socket buffers through `buffer`, sized like a download worker's, so Gets is measured as
    // the workers use it.
    socket.Buffer(buffer.data(), kReadBufferSize);
    // Timing starts before the greeting, so the greeting, GROUP and BODY exchanges count with the
    // body; connecting and the TLS handshake happen earlier and are not timed.
    const auto start = std::chrono::steady_clock::now();
    if (!Expect(socket, line, "200")) throw std::runtime_error("no greeting");
    socket.Printf("GROUP %s\r\n", kGroup);
    if (!Expect(socket, line, "211")) throw std::runtime_error("GROUP failed");
    socket.Printf("BODY 1\r\n");
    if (!Expect(socket, line, "222")) throw std::runtime_error("BODY failed");
    bytes = 0;
    while (socket.Gets(line.data(), kLineLimit) != nullptr) {
        // The lone dot ends the body and is not counted itself.
        if (std::strcmp(line.data(), ".\r\n") == 0) {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        // Counts every character Gets returned, CR LF included.
        bytes += std::strlen(line.data());
    }
    throw std::runtime_error("the article ended early");
}

BufferSocket Connected(uint16_t port) {
    BufferSocket socket(SOCK_STREAM);
    socket.ConnectTo("127.0.0.1", port);
    timeval bound{kWaitSeconds, 0};
    // With this bound a read that waits 30 s fails, so Gets returns null and ReadArticle throws
    // rather than blocking forever.
    setsockopt(static_cast<int>(socket.sock()), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    return socket;
}

}  // namespace

int main(int argc, char** argv) try {
    const Options options = ParseOptions(argc, argv);
    gw::test::TempDir dir;
    MakeSpool(dir.path() / "spool", options.megabytes);
    gw::testnews::NewsServer server(dir.path() / "spool");
    server.Start();
    gw::test::TestCa ca(dir.path(), "bench-ca");
    gw::test::Stunnel tunnel(dir.path(), ca.Issue("server", {"localhost"}), server.port());

    double best_plain = 0, best_tls = 0;
    size_t bytes = 0;
    // Each round opens fresh connections, plain first and then TLS, and keeps the highest rate of
    // each.
    for (int round = 0; round < options.rounds; ++round) {
        BufferSocket plain = Connected(server.port());
        // One over the seconds is reads per second; every read returns the same bytes, so the
        // fastest read wins, e.g. 0.5 s gives 2.
        best_plain = std::max(best_plain, 1 / ReadArticle(plain, bytes));
        BufferSocket secure = Connected(tunnel.port());
        // Handshakes as "localhost", the name the tunnel's certificate was issued for, checked
        // against the test CA's certificate.
        TlsSession::Start(secure, {"localhost", ca.certificate().string(), ""});
        best_tls = std::max(best_tls, 1 / ReadArticle(secure, bytes));
    }
    // Taken from the last read's count; e.g. 65,000,000 characters make 65.0 MB, and a best of 2
    // reads per second prints 130.0 MB/s.
    const double megabytes = static_cast<double>(bytes) / kMegabyte;
    std::printf("article of %.1f MB read with Gets, best of %d rounds (machine shared):\n",
                megabytes, options.rounds);
    // The ratio is TLS over plain: 1.6 against 2 reads per second prints 0.80, below 1 meaning TLS
    // is slower.
    std::printf("plain %8.1f MB/s   TLS via stunnel4 %8.1f MB/s   ratio %.2f\n",
                megabytes * best_plain, megabytes * best_tls, best_tls / best_plain);
    return 0;
} catch (const TlsSession::Fail& fail) {
    // A TlsSession::Fail has its own handler and is printed through text(); failures exit with 1,
    // bad flags with 2.
    std::fprintf(stderr, "%s\n", fail.text().c_str());
    return 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
