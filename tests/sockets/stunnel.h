// Debian's stunnel4 in front of a plain server for the TLS tests: it accepts TLS on a free
// loopback port with the given certificate and passes the plain text to the backend port. The
// process is killed when the object goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_certificates.h"

namespace gw::test {

inline constexpr const char* kStunnelPath = "/usr/bin/stunnel4";

class Stunnel {
  public:
    // Starts stunnel with its configuration in `dir` and waits (bounded) until it accepts
    // connections. `service_options` are further lines of the service's section
    // ("sslVersionMax = TLSv1.2"). Throws std::runtime_error when it does not start.
    Stunnel(const std::filesystem::path& dir, const CertificateFiles& certificate,
            uint16_t backend_port, const std::vector<std::string>& service_options = {});

    uint16_t port() const { return port_; }
    pid_t pid() const { return process_->pid(); }

  private:
    uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace gw::test
