#include "ftp_servers.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "loopback.h"

namespace gw::test {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kVsftpd[] = "/usr/sbin/vsftpd";
constexpr mode_t kServedDirectoryMode = 0755;  // vsftpd reads it as its unprivileged user

std::string VsftpdConfiguration(const TempDir& dir, const std::filesystem::path& root,
                                unsigned short port) {
    // background=NO keeps vsftpd running as the started process, and port_enable lets the client
    // use active PORT data connections.
    return "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" +
           std::to_string(port) +
           "\nbackground=NO\n"
           "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\n"
           "anon_root=" +
           root.string() + "\nsecure_chroot_dir=" + (dir / "empty").string() +
           "\nseccomp_sandbox=NO\nconnect_from_port_20=NO\nport_enable=YES\n"
           "xferlog_enable=YES\nvsftpd_log_file=" +
           (dir / "vsftpd.log").string() + "\n";
}

}  // namespace

// root_ is built from dir_, so dir_ must be initialised first.
FtpServer::FtpServer() : root_(dir_ / "root"), port_(ClosedPort()) {
    std::filesystem::create_directory(root_);
    // Sets the mode explicitly, since create_directory leaves it subject to the umask.
    chmod(root_.c_str(), kServedDirectoryMode);
}

void FtpServer::Offer(const std::string& name, const std::string& bytes) const {
    WriteFile(root_ / name, bytes);
}

void FtpServer::Start(const std::vector<std::string>& argv, const std::string& what) {
    process_ = std::make_unique<ServerProcess>(argv, dir_ / "output.log");
    // A server that never listens is reported with its captured output.
    if (!process_->WaitListening("127.0.0.1", port_)) {
        throw std::runtime_error(what + " did not start: " + TextOf(dir_ / "output.log"));
    }
}

PyFtpServer::PyFtpServer(const std::vector<std::string>& options) {
    std::vector<std::string> argv{kPython,      GW_SOCKETS_TEST_DIR "/ftp_server.py",
                                  "--port",     std::to_string(port_),
                                  "--root",     root_.string(),
                                  "--commands", (dir_ / "commands.log").string()};
    // Fault options such as --no-password are appended after the fixed arguments.
    argv.insert(argv.end(), options.begin(), options.end());
    Start(argv, "the pyftpdlib server");
}

std::vector<std::string> PyFtpServer::Commands() const {
    std::istringstream text(TextOf(dir_ / "commands.log"));
    std::vector<std::string> commands;
    // One logged command per line, in the order the server received them; re-read on each call.
    for (std::string line; std::getline(text, line);) commands.push_back(line);
    return commands;
}

Vsftpd::Vsftpd() {
    // The secure_chroot_dir named in the configuration must exist before vsftpd starts.
    std::filesystem::create_directory(dir_ / "empty");
    chmod((dir_ / "empty").c_str(), kServedDirectoryMode);
    const std::string config = (dir_ / "vsftpd.conf").string();
    std::ofstream(config) << VsftpdConfiguration(dir_, root_, port_);
    Start({kVsftpd, config}, "vsftpd");
}

}  // namespace gw::test
