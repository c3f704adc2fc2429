// The accept loop over several listening sockets.
#include "sockets/multi_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "sockets/system_calls.h"

namespace {

// A ready listener whose connection vanished before accept must not block the loop.
void MakeNonBlocking(unsigned int handle) {
    int fd = wirelib::DescriptorOf(handle);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

MultiServer::MultiServer(const sockaddr_in* addresses, int count, Callback callback, void* context)
    : callback_(callback), context_(context) {
    if (count > kMaxAddresses) throw TooManyAddresses();
    for (int i = 0; i < count; ++i) {
        // A stream socket given port 0 stays unbound and would listen on every address.
        if (addresses[i].sin_port == 0) throw InterSocket::BindFail();
        SockAddress local(ntohl(addresses[i].sin_addr.s_addr), ntohs(addresses[i].sin_port),
                          AF_INET);
        auto listener = std::make_unique<InterSocket>(local, SOCK_STREAM);
        listener->Listen(kBacklog);
        MakeNonBlocking(listener->sock());
        listeners_.push_back(std::move(listener));
    }
    wake_ = wirelib::KeepAboveStdio(eventfd(0, EFD_CLOEXEC));
    if (wake_ < 0) throw Socket::OpenFail();
    running_ = 1;
    thread_ = std::thread(&MultiServer::Thread, this);
}

MultiServer::~MultiServer() {
    running_ = 0;
    wirelib::SignalEvent(wake_);
    thread_.join();
    close(wake_);
}

void MultiServer::Thread() {
    std::vector<pollfd> fds;
    fds.push_back(pollfd{wake_, POLLIN, 0});
    for (const auto& listener : listeners_) {
        fds.push_back(pollfd{wirelib::DescriptorOf(listener->sock()), POLLIN, 0});
    }
    while (running_) {
        if (wirelib::RetryInterrupted([&] { return poll(fds.data(), fds.size(), -1); }) < 0) {
            break;
        }
        for (size_t i = 1; i < fds.size() && running_; ++i) {
            // A listener in error would report ready forever: leave it out from now on.
            if (fds[i].revents & (POLLERR | POLLNVAL))
                fds[i].fd = -1;
            else if (fds[i].revents & POLLIN)
                AcceptOn(*listeners_[i - 1]);
        }
    }
    listeners_.clear();
}

void MultiServer::AcceptOn(InterSocket& listener) {
    try {
        unsigned int handle = listener.Accept();
        callback_(this, handle);
    } catch (...) {
        // A failed accept or a callback's exception ends only that connection.
    }
}
