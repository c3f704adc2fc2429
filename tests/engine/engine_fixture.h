// What engine tests share: a stand-in for the download workers that takes the queued posts and
// describes them, and a fixture that gives each test empty engine lists, a fresh recorder of the
// engine's events, short engine waits and a temporary working directory.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine_event_log.h"
#include "temp_dir.h"

namespace gw::test {

// Takes the posts the engine queues, as the workers would, and describes each one as
// "<server> <group> <subject> [<part>@<article> ...]".
class JobCollector {
  public:
    JobCollector();
    ~JobCollector();
    std::vector<std::string> Jobs() const;

  private:
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<std::string> jobs_;
    std::thread thread_;
};

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Empty lists, no recycling, no pending posts, a fresh recorder, short waits.
    void ResetEngine();
    // Starts a run with the recorder's table.
    void StartEngine();
    // Starts a run with the recorder's table and waits for its end.
    void RunEngine();

    EngineEventLog& events = EngineEventLog::Get();
    TempDir workDir;

  private:
    std::unique_ptr<ScopedWorkingDir> inWorkDir_;
};

// Adds a server on 127.0.0.1 at `port`.
void AddLocalServer(uint16_t port, const char* user = nullptr, const char* password = nullptr);

// A port on 127.0.0.1 that refuses connections: a socket bound to it (by the system, port 0)
// that never listens, held for the object's lifetime so that no one else can take the port.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace gw::test
