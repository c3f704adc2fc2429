// Installation of the SOCKS firewall set with NNTP_ConnectInstall.
#pragma once

namespace gw {

// A firewall host is set, but no installer is there to hand it to.
class FirewallUnavailable {};

// Resolves the firewall host at port 1080 and hands it to the socket library, the first time it
// is called while a firewall host is set; at most once per process, whichever threads call.
// Throws SockAddress::BadName when the host does not resolve, FirewallUnavailable when there is
// no installer (both leave it to be tried again next time).
void InstallFirewallOnce();

}  // namespace gw
