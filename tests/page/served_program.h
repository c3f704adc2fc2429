// The application as gleanwire --serve runs it, with the control server in front of its
// ServiceBackend, on a thread of its own that stands for the GUI thread: the Application is
// made, driven and destroyed there, and the test's thread only talks to it over HTTP or through
// the backend's thread-safe members. Settings, registry and working directory are the caller's.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

#include "control/control_backend.h"
#include "control/control_options.h"

namespace gw::test {

class ServedProgram {
  public:
    // Listening when it returns; throws std::runtime_error with the reason when it cannot start.
    explicit ServedProgram(control::ControlOptions options);
    // Takes the way out of Close and waits for it.
    ~ServedProgram();
    ServedProgram(const ServedProgram&) = delete;
    ServedProgram& operator=(const ServedProgram&) = delete;

    std::uint16_t port() const { return port_; }
    // Valid while the object lives; any thread.
    control::ControlBackend& backend() { return *backend_; }

  private:
    struct Started {
        std::uint16_t port = 0;
        control::ControlBackend* backend = nullptr;
    };
    void Run(std::promise<Started>& started);

    control::ControlOptions options_;
    std::atomic<bool> stop_{false};
    std::uint16_t port_ = 0;
    control::ControlBackend* backend_ = nullptr;
    std::thread thread_;
};

}  // namespace gw::test
