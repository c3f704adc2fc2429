/*
 * Prints one aligned line per contender. Its MB/s is megabytes over wall seconds, so 512 MB in 4 s
 * shows 128.0.
 */
#include "bench/download/measurement.h"

#include <cstdio>

namespace gw::bench {

void Report(const char* name, const Measurement& m, double megabytes) {
    std::printf("%-9s %8.2f s wall %8.2f s CPU %8.1f MB/s %8.1f MB max RSS %s\n", name,
                m.wall_seconds, m.cpu_seconds, megabytes / m.wall_seconds,
                static_cast<double>(m.max_rss_kb) / 1024.0, m.ok ? "" : "FAILED");
}

}  // namespace gw::bench
