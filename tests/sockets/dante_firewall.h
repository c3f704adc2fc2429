// Debian's dante SOCKS server, started for a test on loopback with a generated configuration in
// a temporary directory: it passes connects between loopback addresses, blocks one destination
// port, and logs every connect.
#pragma once

#include <memory>
#include <string>

#include "server_process.h"
#include "temp_dir.h"

namespace gw::test {

class DanteFirewall {
  public:
    // Listens on address:port; refuses connects to blockedPort on 127.0.0.1. Throws
    // std::runtime_error when it does not start.
    DanteFirewall(const std::string& address, unsigned short port, unsigned short blockedPort);

    unsigned short port() const { return port_; }
    std::string Log() const;

  private:
    TempDir dir_;
    unsigned short port_;
    std::unique_ptr<ServerProcess> process_;
};

}  // namespace gw::test
