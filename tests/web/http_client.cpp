#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace gw::test {
namespace {

// Port 0, as the constructor passes for the local end, lets the kernel pick an ephemeral port when
// the socket is bound.
sockaddr_in Address(const char* ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

void Parse(HttpReply& reply) {
    const std::string& raw = reply.raw;
    size_t lineEnd = raw.find("\r\n");
    if (!raw.starts_with("HTTP/1.1 ") || lineEnd == std::string::npos) return;
    reply.status = std::stoi(raw.substr(9, 3));
    size_t at = lineEnd + 2;
    // Walks the header one CRLF-terminated line at a time. An empty line ends the header, and
    // everything after it is the body. If raw ends before an empty line, body stays empty.
    while (at < raw.size()) {
        lineEnd = raw.find("\r\n", at);
        if (lineEnd == std::string::npos) break;
        if (lineEnd == at) {
            reply.body = raw.substr(at + 2);
            return;
        }
        std::string line = raw.substr(at, lineEnd - at);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            // Spaces after the colon are skipped, so "Content-Length: 70000" stores "70000". A
            // repeated name keeps its last value, and a line without a colon is ignored.
            size_t value = line.find_first_not_of(' ', colon + 1);
            reply.headers[line.substr(0, colon)] =
                value == std::string::npos ? "" : line.substr(value);
        }
        at = lineEnd + 2;
    }
}

}  // namespace

// The timeouts are set before connect, so connect, send and recv all give up after kWaitBound,
// counted in whole seconds. SO_RCVBUF must also be set before connect to shape the window the
// connection negotiates. On any failure the descriptor is closed and the constructor throws, so no
// object holds an unconnected socket.
HttpConnection::HttpConnection(uint16_t port, const char* source, int receiveBuffer)
    : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local = Address(source, 0);
    sockaddr_in server = Address("127.0.0.1", port);
    timeval bound{std::chrono::duration_cast<std::chrono::seconds>(kWaitBound).count(), 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (receiveBuffer > 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Binding the source address first makes the server see that address as the client; the access
    // tests rely on this with other 127.0.0.x addresses.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        if (fd_ >= 0) close(fd_);
        throw std::runtime_error("cannot connect to the web server");
    }
}

HttpConnection::~HttpConnection() {
    close(fd_);
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of SIGPIPE. Zero, an error or the SO_SNDTIMEO timeout throws.
void HttpConnection::Send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        sent += static_cast<size_t>(n);
    }
}

// Reads until recv returns 0 (orderly close) or fails with anything but EINTR. A receive timeout
// also ends the loop but leaves reset false. Only ECONNRESET sets reset, which tells a cut
// connection from a finished answer.
HttpReply HttpConnection::ReadReply() {
    HttpReply reply;
    char chunk[65536];
    for (;;) {
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            reply.raw.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        reply.reset = n < 0 && errno == ECONNRESET;
        break;
    }
    Parse(reply);
    return reply;
}

// Returns false when nothing becomes readable within bound. Once the socket is readable, a
// non-blocking one-byte read separates close or reset (0 or error) from data; a byte that did
// arrive is consumed.
bool HttpConnection::ClosedWithoutReply(std::chrono::milliseconds bound) {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(bound.count())) != 1) return false;
    char byte;
    return recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
}

bool HttpConnection::EndedWithin(std::chrono::milliseconds bound) {
    // Asks for the end alone: a reset or a close is reported, data waiting to be read is not.
    pollfd entry{fd_, POLLRDHUP, 0};
    // POLLHUP and POLLERR are reported even when not asked for, so a reset also ends the wait with
    // 1.
    return poll(&entry, 1, static_cast<int>(bound.count())) == 1;
}

// The target is inserted as given, without escaping, and the blank line at the end completes the
// request header.
std::string BrowserRequest(const std::string& target) {
    return "GET " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: gw-test\r\nAccept: */*\r\n"
           "Accept-Language: en\r\nConnection: keep-alive\r\n\r\n";
}

// Searches a lowercased copy so href, HREF or Href all match. Lowercasing keeps every offset, so
// each target is cut from the original text with its letter case intact. A target without a
// closing quote ends the search. <A HREF="a.jpg"> yields "a.jpg".
std::vector<std::string> LinkTargets(const std::string& html) {
    static const std::string kMark = "href=\"";
    std::string lower = html;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> targets;
    for (size_t at = lower.find(kMark); at != std::string::npos; at = lower.find(kMark, at)) {
        at += kMark.size();
        size_t end = html.find('"', at);
        if (end == std::string::npos) break;
        targets.push_back(html.substr(at, end - at));
    }
    return targets;
}

// The connection is closed on return, after ReadReply has waited for the server to end it.
HttpReply Exchange(uint16_t port, const std::string& request, const char* source) {
    HttpConnection connection(port, source);
    connection.Send(request);
    return connection.ReadReply();
}

HttpReply Get(uint16_t port, const std::string& target, const char* source) {
    return Exchange(port, BrowserRequest(target), source);
}

}  // namespace gw::test
