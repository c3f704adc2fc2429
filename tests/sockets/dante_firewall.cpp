/*
 * Starts a dante SOCKS server for a test: Configuration builds the danted.conf text, the
 * constructor writes it into the object's temporary directory, runs kDanted through ServerProcess
 * with its output kept in output.log, and waits until it listens on the given address and port.
 * Log returns danted's own log file so tests can check for connect and block entries.
 */
#include "dante_firewall.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace gw::test {
namespace {

constexpr char kDanted[] = "/usr/sbin/danted";

std::string Configuration(const std::string& log, const std::string& address, unsigned short port,
                          unsigned short blockedPort) {
    std::string text = "logoutput: " + log + "\n" + "internal: " + address +
                       " port = " + std::to_string(port) + "\n" +
                       "external: 127.0.0.1\n"
                       "clientmethod: none\n"
                       "socksmethod: none\n";
    // As root it must be told whom to run as; as anyone else it stays who it is.
    if (geteuid() == 0) text += "user.privileged: root\nuser.unprivileged: nobody\n";
    // The block rule for blockedPort comes before the loopback pass rule that would otherwise
    // admit it.
    return text + "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: connect error }\n" +
           "socks block { from: 0.0.0.0/0 to: 127.0.0.1/32 port = " + std::to_string(blockedPort) +
           " log: connect error }\n" +
           "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 log: connect disconnect error }\n";
}

}  // namespace

DanteFirewall::DanteFirewall(const std::string& address, unsigned short port,
                             unsigned short blockedPort)
    : port_(port) {
    const std::string config = (dir_ / "danted.conf").string();
    // The temporary ofstream is flushed and closed at the end of this statement, before danted
    // reads the file.
    std::ofstream(config) << Configuration((dir_ / "danted.log").string(), address, port,
                                           blockedPort);
    process_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{kDanted, "-f", config, "-p", (dir_ / "danted.pid").string(), "-N",
                                 "1"},
        dir_ / "output.log");
    if (!process_->WaitListening(address.c_str(), port)) {
        // Both danted's log and its captured output are included to show why it did not start.
        throw std::runtime_error("danted did not start: " + Log() + TextOf(dir_ / "output.log"));
    }
}

std::string DanteFirewall::Log() const {
    // Read anew on each call, so entries logged after startup show up.
    return TextOf(dir_ / "danted.log");
}

}  // namespace gw::test
