// FTP servers started for a test on a free port of 127.0.0.1, each serving a fresh directory
// anonymously: the project's pyftpdlib script (with its fault options) and Debian's vsftpd.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server_process.h"
#include "temp_dir.h"

namespace gw::test {

class FtpServer {
  public:
    const std::filesystem::path& root() const { return root_; }
    unsigned short port() const { return port_; }
    // Puts a file the server offers.
    void Offer(const std::string& name, const std::string& bytes) const;

  protected:
    FtpServer();
    // Starts argv and waits until the server accepts connections; throws when it does not.
    void Start(const std::vector<std::string>& argv, const std::string& what);

    TempDir dir_;
    std::filesystem::path root_;
    unsigned short port_;
    std::unique_ptr<ServerProcess> process_;
};

class PyFtpServer : public FtpServer {
  public:
    // options: flags of tests/sockets/ftp_server.py (--three-line-greeting, --no-password, ...).
    explicit PyFtpServer(const std::vector<std::string>& options = {});
    // Every command line the server received, in order.
    std::vector<std::string> Commands() const;
};

class Vsftpd : public FtpServer {
  public:
    Vsftpd();
};

}  // namespace gw::test
