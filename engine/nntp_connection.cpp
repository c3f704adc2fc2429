// Opening connections: greeting, reader mode, login, and the engine thread's retries.
#include "engine/nntp_connection.h"
#include "engine/server_read.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

#include "engine/engine_failure.h"
#include "engine/engine_object.h"
#include "engine/env.h"
#include "sockets/sockets.h"
#include "sockets/tls.h"

namespace gw {
namespace {

constexpr int kFirstRefusalCode = 400;

// A command goes out as its text and its line end in two writes; without this the line end
// waits for the server's delayed acknowledgement, some 40 ms per command.
void SendWithoutDelay(BufferSocket& connection) {
    const int on = 1;
    setsockopt(static_cast<int>(connection.sock()), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The onError text for a failed attempt on `host` (already cut to kMaxShownHostLength).
std::string FailureText(ConnectFault fault, const std::string& host) {
    char message[kMaxShownHostLength + 64];
    std::snprintf(message, sizeof message, TextOf(TextsOf(fault).run), host.c_str());
    return message;
}

// TLS from the first byte, for a server that asks for it: verified against the trust store
// (the system's, or the file kTrustedCaVariable names) and the host name, or the pinned
// certificate.
void StartTls(Engine& engine, BufferSocket& connection, const ServerEntry& server) {
    if (!server.tls) return;
    const char* ca_file = std::getenv(kTrustedCaVariable);
    TlsSession::Start(connection,
                      {server.host, ca_file != nullptr ? ca_file : "", server.tlsPin, server.port},
                      engine.tlsContexts());
}

}  // namespace

void SendLine(BufferSocket& connection, const std::string& text) {
    connection.Puts(text.c_str());
}

std::unique_ptr<BufferSocket> ConnectServer(Engine& engine, int serverIndex) {
    const ServerEntry* server = engine.state().ServerAt(serverIndex);
    if (!server) return nullptr;
    return ConnectServer(engine, *server);
}

std::unique_ptr<BufferSocket> ConnectServer(Engine& engine, const ServerEntry& server) {
    auto connection = std::make_unique<BufferSocket>(SOCK_STREAM);
    engine.firewall().InstallOnce();
    connection->ConnectTo(engine.env().Resolve(server.host, server.port));
    SendWithoutDelay(*connection);
    BoundReads(*connection, LoadSwitch(engine.state().readTimeoutSeconds));
    StartTls(engine, *connection, server);
    char greeting[kGreetingLength + 1];
    int code = 0;
    if (ReadServerLine(*connection, greeting, kGreetingLength) < 0 ||
        ParseReplyCode(greeting, code) != 0) {
        throw ConnectClosed();
    }
    engine.SendCommand(connection.get(), "MODE READER");
    if (!server.user.empty() && !server.password.empty()) {
        Authenticate(engine, *connection, server.user, server.password);
    }
    return connection;
}

void Authenticate(Engine& engine, BufferSocket& connection, const std::string& user,
                  const std::string& password) {
    char reply[kGreetingLength + 1];
    SendLine(connection, "AUTHINFO USER " + user);
    if (ReadServerLine(connection, reply, kGreetingLength) < 0) throw AuthFailed();
    // A reply without a number counts as a go-ahead, like 381.
    int code = 0;
    ParseReplyCode(reply, code);
    if (code >= kFirstRefusalCode) {
        engine.Notify<&EngineCallbacks::onError>(kErrorLogin, nullptr);
        throw AuthFailed();
    }
    SendLine(connection, "AUTHINFO PASS " + password);
    if (ReadServerLine(connection, reply, kGreetingLength) < 0 ||
        ParseReplyCode(reply, code) != 0) {
        engine.Notify<&EngineCallbacks::onError>(kErrorLogin, nullptr);
        throw AuthFailed();
    }
}

std::unique_ptr<BufferSocket> ConnectWithRetry(Engine& engine, const ServerEntry& server,
                                               Connector who) {
    const std::string host = server.host.substr(0, kMaxShownHostLength);
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        auto connection = TryConnect(engine, server);
        if (connection) return std::move(*connection);
        const ConnectFault fault = connection.error().fault;
        if (fault == ConnectFault::kTls) {
            // Another attempt would meet the same certificate: said once, and not tried again.
            Report(engine, {kErrorTlsRefused, connection.error().tlsText});
            return nullptr;
        }
        Report(engine, {kErrorConnect, who == Connector::kRun ? FailureText(fault, host)
                                                              : TextOf(TextsOf(fault).worker)});
        if (!engine.Pause(engine.timing().connectRetryPause)) break;
    }
    return nullptr;
}

std::unique_ptr<BufferSocket> ConnectWithRetry(Engine& engine, int serverIndex) {
    const ServerEntry* server = engine.state().ServerAt(serverIndex);
    if (!server) return nullptr;
    engine.Notify<&EngineCallbacks::onServer>(server->host.substr(0, kMaxShownHostLength).c_str());
    return ConnectWithRetry(engine, *server, Connector::kRun);
}

}  // namespace gw
