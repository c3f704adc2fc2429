/*
 * Runs a server program for a test in its own process group through SpawnInGroup, and stops the
 * whole group on destruction: SIGTERM, up to kStopBound for the program to exit, then SIGKILL.
 * WaitListening polls with real TCP connects until the port accepts or the program exits. An exit
 * seen there is recorded in ended_, so the destructor sends no signals to an already reaped pid.
 */
#include "server_process.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "group_spawn.h"
#include "loopback.h"
#include "wait_until.h"

namespace gw::test {
namespace {

constexpr std::chrono::seconds kStopBound{5};

// A connect that succeeds means something listens at address:port; the probe descriptor closes on
// return.
bool Accepts(const char* address, unsigned short port) {
    UniqueFd probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, address, &target.sin_addr);
    return connect(probe.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& argv, const std::filesystem::path& log)
    : pid_(SpawnInGroup(argv, log)) {}

ServerProcess::~ServerProcess() {
    if (ended_) return;
    // A negative pid signals the whole process group.
    kill(-pid_, SIGTERM);
    // With WNOHANG, waitpid returns 0 while the child still runs and nonzero once it is reaped or
    // on error.
    if (!WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) != 0; }, kStopBound)) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    kill(-pid_, SIGKILL);  // helpers the program forked, should any outlive it
}

bool ServerProcess::WaitListening(const char* address, unsigned short port) {
    bool listening = false;
    WaitUntil(
        [&] {
            if (Accepts(address, port)) return listening = true;
            ended_ = waitpid(pid_, nullptr, WNOHANG) == pid_;
            return ended_;
        },
        std::chrono::seconds(kWaitSeconds));
    return listening;
}

std::string TextOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace gw::test
