/*
 * Assembles the web server behind cWebd. Start resolves the document root, builds the listener and
 * sender, then starts the workers, the sender thread and the listener thread. The listener pushes
 * connections into the queue, and each worker takes one, serves it and hands any slow remainder of
 * the answer to the sender. Any failed step leaves listener empty and records the cause in
 * listenError. Stop ends the listener first, then the queue and workers, then the sender.
 */
#include "web/webd.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "web/access_list.h"
#include "web/client_session.h"
#include "web/connection_limits.h"
#include "web/connection_queue.h"
#include "web/document_root.h"
#include "web/listener.h"
#include "web/send_file.h"
#include "web/sender.h"

struct cWebd::Server {
    Server(bool accessEnabled, const std::vector<uint32_t>& accessList)
        : access(accessEnabled, accessList) {}

    void Start(const char* path, unsigned short port, int threads, uint32_t address);
    void Stop();
    void Work();

    // First, so that it outlives every connection the others hold.
    gw::web::ConnectionLimits limits;
    gw::web::AccessList access;
    gw::web::ConnectionQueue queue;
    gw::web::Site site;
    int listenError = 0;
    std::unique_ptr<gw::web::Listener> listener;
    std::unique_ptr<gw::web::Sender> sender;
    std::thread listenerThread;
    std::thread senderThread;
    std::vector<std::thread> workers;
};

void cWebd::Server::Start(const char* path, unsigned short port, int threads, uint32_t address) {
    std::optional<std::string> documentRoot = gw::web::DocumentRootOf(path, listenError);
    // Without a document root nothing is built and listener stays empty, so IsListening reports
    // false.
    if (!documentRoot) return;
    site.root = *documentRoot;
    try {
        listener = std::make_unique<gw::web::Listener>(address, port, limits);
        sender = std::make_unique<gw::web::Sender>();
    } catch (const gw::web::Listener::Failure& failure) {
        listenError = failure.error;
    } catch (const Socket::OpenFail&) {
        listenError = EMFILE;
    } catch (const std::system_error& failure) {
        listenError = failure.code().value();
    }
    // If the sender failed, a listener has already been built; resetting it keeps IsListening
    // false.
    if (listenError != 0) {
        listener.reset();
        return;
    }
    try {
        // At least one worker starts, even when threads is zero or negative.
        for (int i = 0; i < std::max(threads, 1); ++i) workers.emplace_back([this] { Work(); });
        senderThread = std::thread([this] { sender->Run(); });
        listenerThread = std::thread([this] {
            listener->Run([this](gw::web::WaitingConnection connection) {
                queue.Push(std::move(connection));
            });
        });
    } catch (const std::system_error& failure) {
        // Out of threads: end the ones that started and stay idle, saying why.
        Stop();
        // Stop has joined whichever threads started; listener is then reset so the server reports
        // that it is not listening.
        listener.reset();
        listenError = failure.code().value();
    }
}

void cWebd::Server::Stop() {
    if (listener) listener->Stop();
    if (listenerThread.joinable()) listenerThread.join();
    queue.Stop();
    for (std::thread& worker : workers) {
        if (worker.joinable()) worker.join();
    }
    // After the workers, which hand it answers until they end.
    if (sender) sender->Stop();
    if (senderThread.joinable()) senderThread.join();
}

void cWebd::Server::Work() {
    gw::web::BlockBrokenPipeSignal();
    while (std::optional<gw::web::WaitingConnection> connection = queue.Take()) {
        std::optional<gw::web::AnswerTail> tail = gw::web::ServeClient(*connection, access, site);
        // Done is reported before the hand-off, while connection->held still owns the descriptor.
        queue.Done(connection->held.fd());
        if (tail) sender->Take(std::move(connection->held), std::move(*tail));
    }
}

cWebd::cWebd(const char* path, unsigned short port, int threads, int accessEnabled,
             const std::vector<uint32_t>& accessList, uint32_t listenAddress)
    : server_(std::make_unique<Server>(accessEnabled != 0, accessList)) {
    server_->Start(path == nullptr ? "" : path, port, threads, listenAddress);
}

cWebd::~cWebd() {
    server_->Stop();
}

bool cWebd::IsListening() const {
    // listener is reset on every failure path in Start, so this tells whether Start got through.
    return server_->listener != nullptr;
}

int cWebd::ListenError() const {
    return server_->listenError;
}

unsigned short cWebd::Port() const {
    return server_->listener ? server_->listener->Port() : 0;
}

void cWebd::AccessAdd(uint32_t address) {
    server_->access.Add(address);
}

void cWebd::AccessClear() {
    server_->access.Clear();
}

void cWebd::AccessEnable(int enable) {
    server_->access.Enable(enable != 0);
}
