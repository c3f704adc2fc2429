// Outside programs run by hand for the post-processing benchmark: found in PATH, started in a
// given directory with their output discarded, as a user would run them with a terminal that
// nobody reads.
#pragma once

#include <string>
#include <vector>

namespace gw::bench {

struct QuietRun {
    bool started = false;  // false when the program could not be started (not installed)
    int exitStatus = -1;   // -1 when it was killed by a signal
};

QuietRun RunQuietly(const std::vector<std::string>& argv, const std::string& directory);

}  // namespace gw::bench
