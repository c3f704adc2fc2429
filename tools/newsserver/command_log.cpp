/*
 * Appends command lines, each tagged with its connection, to a file opened once in append mode:
 * the constructor opens the file or throws, Append builds the whole line before taking the mutex
 * and writes it under the lock, and the destructor closes the descriptor.
 */
#include "tools/newsserver/command_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace gw::testnews {

CommandLog::CommandLog(const std::filesystem::path& file)
    : fd_(open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
}

CommandLog::~CommandLog() {
    close(fd_);
}

void CommandLog::Append(int connection_id, std::string_view line) {
    const std::string text = std::to_string(connection_id) + "\t" + std::string(line) + "\n";
    MutexLock lock(mutex_);
    for (std::string_view rest = text; !rest.empty();) {
        const ssize_t written = write(fd_, rest.data(), rest.size());
        // An interrupted write is retried; any other error, or a write of zero bytes, drops the
        // rest of the line.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        rest.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace gw::testnews
