// File search with the Windows rules, for listings that page through a directory: a pattern
// with '*' and '?' matched without regard to ASCII case ("*.*" matches every name, also one
// without a dot), and the names returned "." and ".." first, then sorted by name without regard
// to case, so that the same directory always lists in the same order.
//
// Plain functions without shared state; any thread may call them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gw {

struct FoundEntry {
    std::string name;
    bool directory = false;  // symbolic links count as what they point to
};

// True when name matches pattern: '*' any run of characters, '?' exactly one, a pattern ending
// in ".*" also matches the name without that dot; letters compare without regard to case.
bool MatchesPattern(std::string_view name, std::string_view pattern);

// The entries of the directory open at directoryFd that match pattern, in listing order.
// The descriptor stays the caller's; an unreadable directory gives no entries.
std::vector<FoundEntry> FindFiles(int directoryFd, std::string_view pattern);

}  // namespace gw
