/*
 * Holds a SOCKS firewall host and login under one mutex and hands them, resolved at port 1080, to
 * an installer a single time; while no host is set, InstallOnce does nothing.
 */
#include "engine/firewall_settings.h"

#include "engine/env.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

constexpr unsigned short kFirewallPort = 1080;

}  // namespace

FirewallSettings::FirewallSettings(Env& env) : env_(env), installer_(&InterSocket::UseFirewall) {}

void FirewallSettings::Set(const char* host, const char* user, const char* password) {
    MutexLock guard(lock_);
    if (host) host_ = host;
    if (user) user_ = user;
    if (password) password_ = password;
}

void FirewallSettings::SetInstaller(FirewallInstaller installer) {
    MutexLock guard(lock_);
    installer_ = installer;
}

void FirewallSettings::InstallOnce() {
    MutexLock guard(lock_);
    if (installed_ || host_.empty()) return;
    const SockAddress address = env_.Resolve(host_, kFirewallPort);
    installer_(address, user_.c_str(), password_.c_str());
    // This is set only after the installer returns, so a Resolve that throws leaves the next call
    // to try again.
    installed_ = true;
}

}  // namespace gw
