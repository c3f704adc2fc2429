// An engine's SOCKS firewall settings (NNTP_ConnectInstall) and their installation into the
// socket library at the first connection made while a firewall host is set.
#pragma once

#include <string>

#include "platform/thread_annotations.h"

class SockAddress;

namespace gw {

class Env;

// Where the firewall goes once it is installed: the socket library, or a test's recorder.
using FirewallInstaller = void (*)(const SockAddress& firewall, const char* user,
                                   const char* password);

class FirewallSettings {
  public:
    explicit FirewallSettings(Env& env);

    // Replaces the settings; a null argument keeps its setting.
    void Set(const char* host, const char* user, const char* password);
    void SetInstaller(FirewallInstaller installer);

    // Resolves the firewall host at port 1080 and hands it to the installer, the first time it
    // is called while a firewall host is set; at most once, whichever threads call. Throws
    // SockAddress::BadName when the host does not resolve, leaving it to be tried again next
    // time. Every later connect of the process, on any thread, then goes through the firewall.
    void InstallOnce();

  private:
    Env& env_;
    Mutex lock_;
    std::string host_ GUARDED_BY(lock_);  // empty: no firewall
    std::string user_ GUARDED_BY(lock_);
    std::string password_ GUARDED_BY(lock_);
    // The firewall is handed over once, never replaced.
    bool installed_ GUARDED_BY(lock_) = false;
    FirewallInstaller installer_ GUARDED_BY(lock_);
};

}  // namespace gw
