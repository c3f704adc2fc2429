// A server program started for a test: in a process group of its own, its output going to a
// log file, stopped with its whole group when the object goes. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace gw::test {

class ServerProcess {
  public:
    // Starts argv[0] (a path); throws std::runtime_error when it cannot.
    ServerProcess(const std::vector<std::string>& argv, const std::filesystem::path& log);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // True once something accepts connections at address:port; false when the program ended
    // first or the bound passed.
    bool WaitListening(const char* address, unsigned short port);

  private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// A file's whole text ("" when it cannot be read), for logs and messages.
std::string TextOf(const std::filesystem::path& path);

}  // namespace gw::test
