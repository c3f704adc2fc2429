// CPU seconds a process has used so far (all its threads), from /proc; 0 when it cannot be read.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

inline double ProcessCpuSeconds(pid_t pid) {
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr) return 0;
    char text[1024] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    // Fields 14 and 15 (user and system clock ticks) follow the command name in parentheses.
    const char* after_name = std::strrchr(text, ')');
    if (length == 0 || after_name == nullptr) return 0;
    unsigned long user = 0, system = 0;
    if (std::sscanf(after_name + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                    &system) != 2) {
        return 0;
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
