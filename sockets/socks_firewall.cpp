// Connecting through a SOCKS 4 firewall: the process-wide settings, the CONNECT request and the
// wait for the firewall's reply.
#include "sockets/socks_firewall.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/thread_annotations.h"
#include "sockets/system_calls.h"

namespace wirelib {
namespace {

constexpr unsigned char kSocksVersion = 4;
constexpr unsigned char kSocksConnect = 1;
constexpr unsigned char kSocksGranted = 90;
constexpr int kRequestHeaderSize = 8;  // version, command, port, address
constexpr int kReplySize = 8;
constexpr int kResultCodeOffset = 1;

struct FirewallSettings {
    gw::Mutex lock;
    FirewallRoute route GUARDED_BY(lock);
    char password[kSocksTextSize] GUARDED_BY(lock) = {};  // kept, never sent
    bool enabled GUARDED_BY(lock) = false;
    std::chrono::milliseconds replyWait GUARDED_BY(lock) = kDefaultSocksReplyWait;
};
static_assert(std::is_trivially_destructible_v<FirewallSettings>);

// Constant-initialised, with nothing to tear down at exit: a thread that still connects while
// the process exits finds the settings whole.
FirewallSettings& Settings() {
    constinit static FirewallSettings settings;
    return settings;
}

// Copies at most limit characters of text (null counts as empty) and a NUL into out.
void CopyText(char* out, const char* text, size_t limit) {
    size_t length = text == nullptr ? 0 : strnlen(text, limit);
    std::memcpy(out, text == nullptr ? "" : text, length);
    out[length] = '\0';
}

std::chrono::milliseconds ReplyWait() {
    FirewallSettings& settings = Settings();
    gw::MutexLock guard(settings.lock);
    return settings.replyWait;
}

// The request for destination's port and first address: its length in request.
int BuildRequest(const SockAddress& destination, const char* userId,
                 char (&request)[kSocksTextSize]) {
    const sockaddr_in target = destination.SockAddr(0);
    request[0] = static_cast<char>(kSocksVersion);
    request[1] = static_cast<char>(kSocksConnect);
    std::memcpy(request + 2, &target.sin_port, sizeof target.sin_port);  // network order
    std::memcpy(request + 4, &target.sin_addr.s_addr, sizeof target.sin_addr.s_addr);
    CopyText(request + kRequestHeaderSize, userId, InterSocket::kMaxSocksUserId);
    return kRequestHeaderSize + static_cast<int>(std::strlen(request + kRequestHeaderSize)) + 1;
}

}  // namespace

std::optional<FirewallRoute> ActiveFirewall() {
    FirewallSettings& settings = Settings();
    gw::MutexLock guard(settings.lock);
    if (!settings.enabled) return std::nullopt;
    return settings.route;
}

void SetSocksReplyWait(std::chrono::milliseconds wait) {
    FirewallSettings& settings = Settings();
    gw::MutexLock guard(settings.lock);
    settings.replyWait = wait;
}

}  // namespace wirelib

namespace {

// Raised inside the exchange when the firewall does not answer in time.
class ReplyTimedOut {};

}  // namespace

void InterSocket::UseFirewall(const SockAddress& firewall, const char* userId,
                              const char* password) {
    wirelib::FirewallSettings& settings = wirelib::Settings();
    gw::MutexLock guard(settings.lock);
    settings.route.firewall = firewall;
    wirelib::CopyText(settings.route.userId, userId, kMaxSocksUserId);
    wirelib::CopyText(settings.password, password, wirelib::kSocksTextSize - 1);
    settings.enabled = true;
}

void InterSocket::DisableFirewall() {
    wirelib::FirewallSettings& settings = wirelib::Settings();
    gw::MutexLock guard(settings.lock);
    settings.enabled = false;
}

void InterSocket::ConnectThroughFirewall(int type, const SockAddress& destination,
                                         const wirelib::FirewallRoute& route) {
    // The bound type says datagram only once bound; the socket's own type says it always.
    if (type == SOCK_DGRAM || type_ == SOCK_DGRAM) throw -1;
    int error = 0;
    if (!wirelib::ConnectOnce(wirelib::DescriptorOf(handle_), route.firewall.SockAddr(0), error)) {
        Reopen();
        ThrowConnectError(error);
    }
    int result;
    try {
        result = SocksNegotiate(destination, route.userId);
    } catch (const ReplyTimedOut&) {
        Reopen();
        throw ConnectTimedOut();
    } catch (...) {
        Reopen();
        throw;
    }
    if (result != 0) {
        Reopen();
        throw ConnectFail();
    }
}

int InterSocket::SocksNegotiate(const SockAddress& destination, const char* userId) {
    char request[wirelib::kSocksTextSize];
    const int length = wirelib::BuildRequest(destination, userId, request);
    if (write(request, length, 0) != length) throw WriteFail();

    // Exactly the reply: what follows it is the destination's and stays in the socket.
    char reply[wirelib::kReplySize];
    int received = 0;
    const auto deadline = std::chrono::steady_clock::now() + wirelib::ReplyWait();
    while (received < wirelib::kReplySize) {
        pollfd entry{wirelib::DescriptorOf(handle_), POLLIN, 0};
        int ready = wirelib::RetryInterrupted(
            [&] { return poll(&entry, 1, wirelib::MillisecondsUntil(deadline)); });
        if (ready == 0) throw ReplyTimedOut();
        if (ready < 0) throw ReadFail();
        int count = read(reply + received, wirelib::kReplySize - received, 0);
        if (count == 0) break;
        received += count;
    }
    if (received <= wirelib::kResultCodeOffset) return -1;
    return static_cast<unsigned char>(reply[wirelib::kResultCodeOffset]) == wirelib::kSocksGranted
               ? 0
               : -1;
}
