// The SOCKS firewall settings, and their installation into the socket library at the first
// connection made while a firewall host is set.
#include <string>

#include "engine/engine.h"
#include "engine/firewall_settings.h"
#include "engine/nntp_connection.h"
#include "platform/thread_annotations.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

constexpr unsigned short kFirewallPort = 1080;

struct FirewallSettings {
    Mutex lock;
    std::string host GUARDED_BY(lock);  // empty: no firewall
    std::string user GUARDED_BY(lock);
    std::string password GUARDED_BY(lock);
    // The firewall is handed over once per process, never replaced.
    bool installed GUARDED_BY(lock) = false;
    FirewallInstaller installer GUARDED_BY(lock) = &InterSocket::UseFirewall;
};

FirewallSettings& Firewall() {
    static FirewallSettings* const settings = new FirewallSettings;
    return *settings;
}

}  // namespace

void InstallFirewallOnce() {
    FirewallSettings& firewall = Firewall();
    MutexLock guard(firewall.lock);
    if (firewall.installed || firewall.host.empty()) return;
    SockAddress address(firewall.host.c_str(), kFirewallPort, AF_INET);
    firewall.installer(address, firewall.user.c_str(), firewall.password.c_str());
    firewall.installed = true;
}

void SetFirewallInstaller(FirewallInstaller installer) {
    FirewallSettings& firewall = Firewall();
    MutexLock guard(firewall.lock);
    firewall.installer = installer;
}

}  // namespace gw

int NNTP_ConnectInstall(const char* host, const char* user, const char* password) {
    gw::FirewallSettings& firewall = gw::Firewall();
    gw::MutexLock guard(firewall.lock);
    if (host) firewall.host = host;
    if (user) firewall.user = user;
    if (password) firewall.password = password;
    return 0;
}
