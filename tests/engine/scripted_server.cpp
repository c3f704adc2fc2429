#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace gw::test {
namespace {

// Short slices bound how long the thread takes to notice stop_.
constexpr int kPollMillis = 20;

// Waits for `events` on fd; false when the server is stopping.
bool WaitFor(int fd, short events, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        pollfd entry{fd, events, 0};
        if (poll(&entry, 1, kPollMillis) > 0) return true;
    }
    return false;
}

}  // namespace

ScriptedServer::ScriptedServer(std::string greeting, Script script)
    : greeting_(std::move(greeting)), script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port is left 0, so bind takes a free port; getsockname then reads which one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The thread has not started yet, so a failure only has to release the socket.
        if (listener_ >= 0) close(listener_);
        throw std::runtime_error("scripted server: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, once listener_ and port_ are set.
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
    // The listener is closed only after join, so Serve never polls or accepts on a closed
    // descriptor.
    stop_.store(true);
    thread_.join();
    close(listener_);
}

std::vector<std::string> ScriptedServer::Commands() const {
    std::lock_guard guard(lock_);
    return commands_;
}

int ScriptedServer::Connections() const {
    std::lock_guard guard(lock_);
    return connections_;
}

void ScriptedServer::Serve() {
    while (WaitFor(listener_, POLLIN, stop_)) {
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        int id;
        {
            std::lock_guard guard(lock_);
            // Ids start at 1, the number that prefixes each recorded command.
            id = ++connections_;
        }
        ServeConnection(fd, id);
        close(fd);
    }
}

void ScriptedServer::ServeConnection(int fd, int id) {
    // With an empty greeting it returns at once, and Serve closes the socket before anything is
    // sent.
    if (greeting_.empty() || !SendAll(fd, greeting_)) return;
    std::string pending;
    char chunk[4096];
    while (WaitFor(fd, POLLIN, stop_)) {
        ssize_t count = recv(fd, chunk, sizeof chunk, 0);
        if (count <= 0) return;
        pending.append(chunk, static_cast<size_t>(count));
        // One recv may bring several lines or part of one. Only complete lines are taken, and the
        // rest waits in pending: with "A\r\nB" received, A is answered and B waits for its '\n'.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!command.empty() && command.back() == '\r') command.pop_back();
            {
                std::lock_guard guard(lock_);
                commands_.push_back(std::to_string(id) + ": " + command);
            }
            Reply reply = script_(command);
            // A failed send or a reply marked close ends the connection, and lines still in
            // pending are dropped.
            if (!SendAll(fd, reply.bytes) || reply.close) return;
        }
    }
}

bool ScriptedServer::SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (!WaitFor(fd, POLLOUT, stop_)) return false;
        // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE. With MSG_DONTWAIT, an EAGAIN
        // result loops back to WaitFor.
        ssize_t count =
            send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (count > 0) sent += static_cast<size_t>(count);
    }
    return true;
}

// For example, articles 9 gives range "9 1 9" and the GROUP reply "211 9 1 9 alt.one".
ScriptedServer::Script OneGroupListing(std::string listing, uint64_t articles) {
    const std::string range = std::to_string(articles) + " 1 " + std::to_string(articles);
    return [listing, range](const std::string& command) {
        using Reply = ScriptedServer::Reply;
        if (command.rfind("group ", 0) == 0) return Reply{"211 " + range + " alt.one\r\n"};
        if (command.rfind("XHDR", 0) == 0) return Reply{"221 follows\r\n" + listing + ".\r\n"};
        return Reply{"200 ok\r\n"};
    };
}

}  // namespace gw::test
