// Runs a program for a test, with its standard output and error captured through pipes, and
// every wait bounded. Used by one thread; the destructor kills and reaps a child still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace gw::test {

class ChildProcess {
  public:
    // Starts argv[0] (a path) with its arguments; throws std::runtime_error when it cannot.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of standard output without its line end; none at end of output or after bound.
    std::optional<std::string> ReadOutputLine(std::chrono::milliseconds bound);
    void Signal(int signal_number);
    // Exit status (or 128 + signal) once it has ended; none after the bound.
    std::optional<int> Wait(std::chrono::milliseconds bound);
    // Everything written to standard output and error (drained by Wait), for messages.
    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }
    pid_t pid() const { return pid_; }

  private:
    bool Drain(std::chrono::milliseconds bound);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string output_;
    size_t output_read_ = 0;  // how much of output_ ReadOutputLine has handed out
    std::string errors_;
    std::optional<int> status_;
};

// A program's exit status (-1 when it had to be killed) and what it wrote.
struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program (argv[0] a path) to its end, killed after the bound.
ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds bound);

// Runs a program to its end, killed after the bound; returns its exit status (-1 when killed).
int RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
             std::string* output = nullptr);

}  // namespace gw::test
