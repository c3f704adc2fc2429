#include "plain_body_fetch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace gw::bench {
namespace {

constexpr size_t kReadSize = 64 * 1024;
constexpr std::string_view kEndOfData = "\r\n.\r\n";
constexpr std::string_view kLineEnd = "\r\n";

class Connection {
  public:
    explicit Connection(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)), buffer_(kReadSize) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected_ = fd_ >= 0 &&
                     connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     StatusOk();
    }
    ~Connection() {
        if (fd_ >= 0) close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return connected_; }

    bool Command(const std::string& line) {
        const std::string text = line + std::string(kLineEnd);
        return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }

    // One status line; true for a 2xx reply. Nothing follows a status line unasked.
    bool StatusOk() {
        std::string data;
        return ReadStatus(data);
    }

    // A 2xx status line, then the data up to its end line, written as it arrives (the status
    // line and the end line left out).
    bool CopyData(int out) {
        std::string data;
        if (!ReadStatus(data)) return false;
        // From the status line's own line end on, which may begin the end line of empty data.
        data.erase(0, data.find(kLineEnd));
        size_t unwritten = kLineEnd.size();         // bytes at the front that are not data
        const size_t keep = kEndOfData.size() - 1;  // may be the start of a split end line
        for (;;) {
            const size_t end = data.find(kEndOfData);
            if (end != std::string::npos) {
                return Write(out, std::string_view(data).substr(unwritten,
                                                                end + kLineEnd.size() - unwritten));
            }
            if (data.size() > keep + unwritten) {
                if (!Write(out, std::string_view(data).substr(unwritten,
                                                              data.size() - keep - unwritten))) {
                    return false;
                }
                data.erase(0, data.size() - keep);
                unwritten = 0;
            }
            if (!Receive(data)) return false;
        }
    }

  private:
    // Reads until `data` holds a whole status line; true when it is a 2xx reply.
    bool ReadStatus(std::string& data) {
        while (data.find(kLineEnd) == std::string::npos) {
            if (!Receive(data)) return false;
        }
        return data[0] == '2';
    }

    bool Receive(std::string& into) {
        const ssize_t got = recv(fd_, buffer_.data(), buffer_.size(), 0);
        if (got <= 0) return false;
        into.append(buffer_.data(), static_cast<size_t>(got));
        return true;
    }

    static bool Write(int out, std::string_view bytes) {
        return write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    int fd_;
    std::vector<char> buffer_;
    bool connected_ = false;
};

}  // namespace

bool FetchBodies(const PlainFetch& fetch) {
    std::atomic<size_t> nextPost{0};
    std::atomic<bool> ok{true};
    auto fetchPosts = [&] {
        Connection connection(fetch.port);
        if (!connection.connected() || !connection.Command("GROUP " + fetch.group) ||
            !connection.StatusOk()) {
            ok = false;
            return;
        }
        for (size_t post; ok && (post = nextPost++) < fetch.posts;) {
            const auto path = fetch.outputDirectory / ("post" + std::to_string(post));
            const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const uint64_t first = post * static_cast<uint64_t>(fetch.partsPerPost) + 1;
            for (int part = 0; out >= 0 && ok && part < fetch.partsPerPost; ++part) {
                ok = connection.Command("BODY " + std::to_string(first + part)) &&
                     connection.CopyData(out);
            }
            if (out < 0) ok = false;
            if (out >= 0) close(out);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < fetch.connections; ++i) threads.emplace_back(fetchPosts);
    for (std::thread& thread : threads) thread.join();
    return ok;
}

}  // namespace gw::bench
