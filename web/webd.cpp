#include "web/webd.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "web/access_list.h"
#include "web/client_session.h"
#include "web/connection_queue.h"
#include "web/document_root.h"
#include "web/listener.h"
#include "web/send_file.h"

struct cWebd::Server {
    Server(bool accessEnabled, const std::vector<uint32_t>& accessList)
        : access(accessEnabled, accessList) {}

    void Start(const char* path, unsigned short port, int threads, uint32_t address);
    void Stop();
    void Work();

    gw::web::AccessList access;
    gw::web::ConnectionQueue queue;
    gw::web::Site site;
    int listenError = 0;
    std::unique_ptr<gw::web::Listener> listener;
    std::thread listenerThread;
    std::vector<std::thread> workers;
};

void cWebd::Server::Start(const char* path, unsigned short port, int threads, uint32_t address) {
    std::optional<std::string> documentRoot = gw::web::DocumentRootOf(path, listenError);
    if (!documentRoot) return;
    site.root = *documentRoot;
    try {
        listener = std::make_unique<gw::web::Listener>(address, port);
    } catch (const gw::web::Listener::Failure& failure) {
        listenError = failure.error;
        return;
    } catch (const Socket::OpenFail&) {
        listenError = EMFILE;
        return;
    }
    try {
        for (int i = 0; i < std::max(threads, 1); ++i) workers.emplace_back([this] { Work(); });
        listenerThread = std::thread([this] {
            listener->Run([this](gw::web::WaitingConnection connection) {
                if (!queue.Push(connection)) ::close(static_cast<int>(connection.handle));
            });
        });
    } catch (const std::system_error& failure) {
        // Out of threads: end the ones that started and stay idle, saying why.
        Stop();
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
}

void cWebd::Server::Work() {
    gw::web::BlockBrokenPipeSignal();
    while (std::optional<gw::web::WaitingConnection> connection = queue.Take()) {
        gw::web::ServeClient(connection->handle, connection->deadline, access, site);
        queue.Done(connection->handle);
        ::close(static_cast<int>(connection->handle));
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
