// What engine tests share: a stand-in for the download workers that takes the queued posts and
// describes them, and a fixture that gives each test a fresh engine (without workers, with short
// waits) as the process engine, a fresh recorder of the engine's events and a temporary working
// directory.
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
#include "engine_api/process_engine.h"
#include "engine_event_log.h"
#include "loopback_socket.h"
#include "temp_dir.h"

namespace gw::test {

// Takes the posts the process engine queues, as the workers would, and describes each one as
// "<server> <group> <subject> [<part>@<article> ...]".
class JobCollector {
  public:
    explicit JobCollector(Engine& engine = *ProcessEngine());
    ~JobCollector();
    std::vector<std::string> Jobs() const;

  private:
    JobQueue& queue_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<std::string> jobs_;
    std::thread thread_;
};

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh engine and a fresh recorder.
    void ResetEngine();
    // Starts a run with the recorder's table.
    void StartEngine();
    // Starts a run with the recorder's table and waits for its end.
    void RunEngine();

    Engine& engine() { return *engine_; }

    EngineEventLog& events = EngineEventLog::Get();
    TempDir workDir;

  private:
    std::unique_ptr<ScopedWorkingDir> inWorkDir_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<ScopedProcessEngine> processEngine_;
};

// Adds a server on 127.0.0.1 at `port`.
void AddLocalServer(uint16_t port, const char* user = nullptr, const char* password = nullptr);

// A port on 127.0.0.1 that refuses connections.
class RefusingPort : public LoopbackSocket {
  public:
    RefusingPort() : LoopbackSocket(Kind::kRefusing) {}
};

}  // namespace gw::test
