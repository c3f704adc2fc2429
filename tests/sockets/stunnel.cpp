/*
 * Starts stunnel as a child process in front of a plain backend. The constructor writes a
 * configuration naming a foreground nntps service from a free loopback port to the backend port,
 * with the given certificate, key and extra lines. It then runs the program and tries a loopback
 * connect to the port until one succeeds. An ended child or a passed deadline throws instead, with
 * the child's error output.
 */
#include "stunnel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "free_port.h"

namespace gw::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartBound = 10s;
constexpr auto kRetryPause = 20ms;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool Accepts(uint16_t port) {
    // A connect that succeeds means something listens on the port; the probe socket is closed at
    // once. If socket() fails, the connect on -1 fails too, and the answer is false.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

Stunnel::Stunnel(const std::filesystem::path& dir, const CertificateFiles& certificate,
                 uint16_t backend_port, const std::vector<std::string>& service_options)
    : port_(FreePort()) {
    // The port in the file name keeps the configurations of several tunnels in one directory
    // apart.
    const std::filesystem::path config = dir / ("stunnel-" + std::to_string(port_) + ".conf");
    std::ofstream file(config);
    file << "foreground = yes\n"
         << "pid =\n"
         << "debug = 3\n"
         << "[nntps]\n"
         << "accept = 127.0.0.1:" << port_ << "\n"
         << "connect = 127.0.0.1:" << backend_port << "\n"
         << "cert = " << certificate.certificate.string() << "\n"
         << "key = " << certificate.key.string() << "\n";
    for (const std::string& line : service_options) file << line << "\n";
    file.close();
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{kStunnelPath, config});
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (!Accepts(port_)) {
        // Between attempts Wait pauses for up to 20 ms; a true result from it, or passing the 10 s
        // deadline, throws with the child's error output.
        if (std::chrono::steady_clock::now() > deadline || process_->Wait(kRetryPause))
            throw std::runtime_error("stunnel did not start: " + process_->errors());
    }
}

}  // namespace gw::test
