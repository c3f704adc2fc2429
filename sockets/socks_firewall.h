// The process-wide SOCKS 4 firewall settings behind InterSocket::UseFirewall, and what a connect
// takes from them. Any thread may call these; the settings are guarded by one lock.
#pragma once

#include <chrono>
#include <optional>

#include "sockets/sockets.h"

namespace wirelib {

inline constexpr int kSocksTextSize = 128;  // the user id and password buffers, NUL included

// A consistent copy of the settings, taken when a connect starts.
struct FirewallRoute {
    SockAddress firewall;
    char userId[kSocksTextSize] = {};
};

// The settings while the firewall is enabled; none while it is not.
std::optional<FirewallRoute> ActiveFirewall();

// How long a connect waits for the firewall's reply before it gives up with ConnectTimedOut.
inline constexpr std::chrono::milliseconds kDefaultSocksReplyWait{30000};
// Changes that wait for later connects (tests shorten it).
void SetSocksReplyWait(std::chrono::milliseconds wait);

}  // namespace wirelib
