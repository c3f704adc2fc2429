// Opening connections: greeting, reader mode, login, and the engine thread's retries.
#include "engine/nntp_connection.h"
#include "engine/server_read.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <thread>

#include "engine/engine_state.h"
#include "engine/engine_timing.h"
#include "engine/firewall_settings.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

constexpr int kFirstRefusalCode = 400;

// A command goes out as its text and its line end in two writes; without this the line end
// waits for the server's delayed acknowledgement, some 40 ms per command.
void SendWithoutDelay(BufferSocket& connection) {
    const int on = 1;
    setsockopt(static_cast<int>(connection.sock()), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The onError text for a failed attempt; %s is the host.
const char* FailureFormat() {
    try {
        throw;
    } catch (const InterSocket::ConnectRefused&) {
        return "Server: %s Refused connection ";
    } catch (const InterSocket::ConnectTimedOut&) {
        return "Server: %s Connection Timed out";
    } catch (const ConnectClosed&) {
        return "Server: %s Closed Connection";
    } catch (...) {
        return "Server: %s Connection Failed ";
    }
}

}  // namespace

void SendLine(BufferSocket& connection, const std::string& text) {
    connection.Puts(text.c_str());
}

std::unique_ptr<BufferSocket> ConnectServer(int serverIndex) {
    const ServerEntry* server = ServerAt(serverIndex);
    if (!server) return nullptr;
    return ConnectServer(*server);
}

std::unique_ptr<BufferSocket> ConnectServer(const ServerEntry& server) {
    auto connection = std::make_unique<BufferSocket>(SOCK_STREAM);
    InstallFirewallOnce();
    connection->ConnectTo(server.host.c_str(), server.port);
    SendWithoutDelay(*connection);
    BoundReads(*connection);
    char greeting[kGreetingLength + 1];
    int code = 0;
    if (!ReadServerLine(*connection, greeting, kGreetingLength) ||
        ParseReplyCode(greeting, code) != 0) {
        throw ConnectClosed();
    }
    DE_SendCommand(connection.get(), "MODE READER");
    if (!server.user.empty() && !server.password.empty()) {
        Authenticate(*connection, server.user, server.password);
    }
    return connection;
}

void Authenticate(BufferSocket& connection, const std::string& user, const std::string& password) {
    char reply[kGreetingLength + 1];
    SendLine(connection, "AUTHINFO USER " + user);
    if (!ReadServerLine(connection, reply, kGreetingLength)) throw AuthFailed();
    // A reply without a number counts as a go-ahead, like 381.
    int code = 0;
    ParseReplyCode(reply, code);
    if (code >= kFirstRefusalCode) {
        Notify<&EngineCallbacks::onError>(kErrorLogin, nullptr);
        throw AuthFailed();
    }
    SendLine(connection, "AUTHINFO PASS " + password);
    if (!ReadServerLine(connection, reply, kGreetingLength) || ParseReplyCode(reply, code) != 0) {
        Notify<&EngineCallbacks::onError>(kErrorLogin, nullptr);
        throw AuthFailed();
    }
}

std::unique_ptr<BufferSocket> ConnectWithRetry(int serverIndex) {
    const ServerEntry* server = ServerAt(serverIndex);
    if (!server) return nullptr;
    std::string host = server->host.substr(0, kMaxShownHostLength);
    Notify<&EngineCallbacks::onServer>(host.c_str());
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        const char* format;
        try {
            return ConnectServer(serverIndex);
        } catch (...) {
            format = FailureFormat();
        }
        char message[kMaxShownHostLength + 64];
        std::snprintf(message, sizeof message, format, host.c_str());
        Notify<&EngineCallbacks::onError>(kErrorConnect, static_cast<const char*>(message));
        std::this_thread::sleep_for(CurrentEngineTiming().connectRetryPause);
    }
    return nullptr;
}

}  // namespace gw
