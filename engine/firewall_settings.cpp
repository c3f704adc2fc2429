// The SOCKS firewall settings, and their installation into the socket library at the first
// connection made while a firewall host is set.
#include <mutex>
#include <string>

#include "engine/engine.h"
#include "engine/firewall_settings.h"
#include "engine/nntp_connection.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

constexpr unsigned short kFirewallPort = 1080;

struct FirewallSettings {
    std::mutex lock;
    std::string host;  // empty: no firewall
    std::string user;
    std::string password;
    bool installed = false;  // the firewall is handed over once per process, never replaced
    FirewallInstaller installer = &InterSocket::UseFirewall;
};

FirewallSettings& Firewall() {
    static FirewallSettings* const settings = new FirewallSettings;
    return *settings;
}

}  // namespace

void InstallFirewallOnce() {
    FirewallSettings& firewall = Firewall();
    std::lock_guard guard(firewall.lock);
    if (firewall.installed || firewall.host.empty()) return;
    SockAddress address(firewall.host.c_str(), kFirewallPort, AF_INET);
    firewall.installer(address, firewall.user.c_str(), firewall.password.c_str());
    firewall.installed = true;
}

void SetFirewallInstaller(FirewallInstaller installer) {
    FirewallSettings& firewall = Firewall();
    std::lock_guard guard(firewall.lock);
    firewall.installer = installer;
}

}  // namespace gw

int NNTP_ConnectInstall(const char* host, const char* user, const char* password) {
    gw::FirewallSettings& firewall = gw::Firewall();
    std::lock_guard guard(firewall.lock);
    if (host) firewall.host = host;
    if (user) firewall.user = user;
    if (password) firewall.password = password;
    return 0;
}
