// The "--name N" pairs of a benchmark's command line, for the benchmarks that take only
// positive whole numbers.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace gw::bench {

struct FlagValue {
    const char* name;  // with its dashes: "--rounds"
    int* value;        // holds the default until a pair sets it
};

// Sets each named value; false for an unknown name, a missing or non-positive value.
inline bool ReadFlagValues(int argc, char** argv, std::initializer_list<FlagValue> flags) {
    for (int i = 1; i < argc; i += 2) {
        const FlagValue* match = nullptr;
        for (const FlagValue& flag : flags) {
            if (std::strcmp(argv[i], flag.name) == 0) match = &flag;
        }
        if (match == nullptr || i + 1 >= argc || std::atoi(argv[i + 1]) <= 0) return false;
        *match->value = std::atoi(argv[i + 1]);
    }
    return true;
}

}  // namespace gw::bench
