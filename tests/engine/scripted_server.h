// A loopback server that plays a script: a greeting, then for each command line the reply the
// test's function gives, possibly followed by closing the connection. For replies the test news
// server cannot produce (huge lines, missing numbers, a listing cut short). Connections are
// served one after another on one thread; every wait is bounded, so the destructor always
// returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gw::test {

class ScriptedServer {
  public:
    struct Reply {
        std::string bytes;
        bool close = false;  // close the connection once the bytes are sent
    };
    using Script = std::function<Reply(const std::string& command)>;

    // An empty greeting closes each connection at once.
    ScriptedServer(std::string greeting, Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t port() const { return port_; }
    // Every command line received, without its line end, as "<connection>: <command>".
    std::vector<std::string> Commands() const;
    int Connections() const;

  private:
    void Serve();
    void ServeConnection(int fd, int id);
    bool SendAll(int fd, const std::string& bytes);

    std::string greeting_;
    Script script_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<std::string> commands_;  // guarded by lock_
    int connections_ = 0;                // guarded by lock_
    std::thread thread_;
};

// A server with one group, alt.one, numbered 1 to `articles`, whose XHDR listing is `listing`
// (lines with their line ends, without the end line); every other command gets 200.
ScriptedServer::Script OneGroupListing(std::string listing, uint64_t articles = 9);

}  // namespace gw::test
