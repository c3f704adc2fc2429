// What engine tests share: a recorder of every engine event, a stand-in for the download
// workers that takes the queued posts and describes them, and a fixture that gives each test
// empty engine lists, short engine waits and a temporary working directory.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "temp_dir.h"

namespace gw::test {

// Every event function of the engine writes one line here. Tests may hook onGroup and
// onSubject; hooks are set before the run starts and run on the engine thread.
class EngineEvents {
  public:
    static EngineEvents& Get();

    void Reset();
    std::vector<std::string> Lines() const;
    // The lines that start with `prefix`.
    std::vector<std::string> Lines(const std::string& prefix) const;
    // True once onEngineStopped has been called; false after the bound.
    bool WaitForStop(std::chrono::seconds bound = std::chrono::seconds(60)) const;

    std::function<void(const char* group, uint32_t* first, uint32_t* last)> groupHook;
    std::function<int(uint32_t article, char* subject)> subjectHook;

    static EngineCallbacks Table();

    void Add(std::string line);
    void MarkStopped();

  private:
    mutable std::mutex lock_;
    mutable std::condition_variable stopped_;
    std::vector<std::string> lines_;
    bool stoppedSeen_ = false;
};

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
    // Starts a run with the recorder's table and waits for its end.
    void RunEngine();

    EngineEvents& events = EngineEvents::Get();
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
