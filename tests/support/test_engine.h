// A fresh engine for one test: real download workers, short waits, installed as the process
// engine (the DE_ functions act on it) for as long as it lives. Nothing of one test's engine
// reaches the next test.
#pragma once

#include <chrono>

#include "engine/engine_object.h"
#include "engine_api/process_engine.h"

namespace gw::test {

// Short waits, so that retries and the drain poll cost little.
inline constexpr std::chrono::milliseconds kTestPause{10};

class TestEngine {
  public:
    // `env`, when given, must outlive the engine.
    explicit TestEngine(Env* env = nullptr);
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    Engine& engine() { return engine_; }

  private:
    Engine engine_;
    ScopedProcessEngine installed_;
};

}  // namespace gw::test
