// Installation of the SOCKS firewall set with NNTP_ConnectInstall.
#pragma once

namespace gw {

// Resolves the firewall host at port 1080 and hands it to the socket library, the first time it
// is called while a firewall host is set; at most once per process, whichever threads call.
// Throws SockAddress::BadName when the host does not resolve, leaving it to be tried again next
// time. Every later connect of the process, on any thread, then goes through the firewall.
void InstallFirewallOnce();

}  // namespace gw
