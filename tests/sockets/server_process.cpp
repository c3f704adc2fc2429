#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "loopback.h"
#include "wait_until.h"

extern char** environ;

namespace gw::test {
namespace {

constexpr std::chrono::seconds kStopBound{5};

bool Accepts(const char* address, unsigned short port) {
    UniqueFd probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, address, &target.sin_addr);
    return connect(probe.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& argv,
                             const std::filesystem::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int error = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ServerProcess::~ServerProcess() {
    if (ended_) return;
    kill(-pid_, SIGTERM);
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
