// A contender of the whole-program download benchmarks measured in a child process of its own,
// so that its CPU time and peak memory are its alone, and the line that reports it.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "bench/download/bench_processes.h"

namespace gw::bench {

struct Measurement {
    double wall_seconds = 0;
    double cpu_seconds = 0;
    long max_rss_kb = 0;
    bool ok = false;
};

// Runs `work` in a child process; its wall time, CPU time and peak memory.
template <typename Work>
Measurement MeasureInChild(Work work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) std::_Exit(work() ? 0 : 1);
    rusage usage{};
    const int exit_code = WaitExit(pid, &usage);
    Measurement m;
    m.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.max_rss_kb = usage.ru_maxrss;
    m.ok = exit_code == 0;
    return m;
}

// One line: the contender's name, wall and CPU seconds, decoded MB/s, peak memory, and FAILED
// when its run failed or its files differ.
void Report(const char* name, const Measurement& m, double megabytes);

}  // namespace gw::bench
