/*
 * Implements LineClient on a blocking loopback TCP socket. Received bytes collect in buffer_;
 * ReadLine cuts CR LF lines off its front, ReadBlock gathers such lines up to the "." line, and
 * ReadToEnd hands over whatever is buffered plus the rest of the stream. Send and receive
 * time-outs turn a stalled server into a failed read instead of a hung test.
 */
#include "line_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace gw::test {
namespace {

// With SO_RCVTIMEO set, recv returns -1 once this passes without data, which Fill and ReadToEnd
// count as failure.
constexpr int kReceiveTimeoutSeconds = 20;

}  // namespace

LineClient::LineClient(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    timeval timeout{kReceiveTimeoutSeconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is closed here because a constructor that throws leaves no object whose
    // destructor would close it.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        throw std::runtime_error("connect failed");
    }
}

LineClient::~LineClient() {
    Close();
}

void LineClient::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void LineClient::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a send to a peer that has closed fail with an error instead of
        // raising SIGPIPE in the test process; the loop resends whatever a partial send left over.
        ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

bool LineClient::Fill() {
    char chunk[8192];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
}

std::optional<std::string> LineClient::ReadLine() {
    size_t end;
    // Bytes left from an earlier read are used first, so pipelined replies that arrived together
    // are handed out one line at a time.
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
        if (!Fill()) return std::nullopt;
    }
    std::string line = buffer_.substr(0, end);
    // The 2 drops the CR LF along with the line.
    buffer_.erase(0, end + 2);
    return line;
}

std::string LineClient::Command(const std::string& line) {
    Send(line + "\r\n");
    return ReadLine().value_or("");
}

std::optional<std::vector<std::string>> LineClient::ReadBlock() {
    std::vector<std::string> lines;
    for (;;) {
        std::optional<std::string> line = ReadLine();
        if (!line) return std::nullopt;
        if (*line == ".") return lines;
        lines.push_back(std::move(*line));
    }
}

std::optional<std::string> LineClient::ReadToEnd() {
    for (;;) {
        char chunk[8192];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        // 0 is the peer's orderly close, the only way this loop ends with a value; -1, a time-out
        // included, gives none.
        if (n == 0) break;
        if (n < 0) return std::nullopt;
        buffer_.append(chunk, static_cast<size_t>(n));
    }
    // The buffer is moved out and then cleared, so a later read starts from an empty buffer.
    std::string all = std::move(buffer_);
    buffer_.clear();
    return all;
}

}  // namespace gw::test
