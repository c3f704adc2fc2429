/*
 * Keeps one append-only descriptor to the header log and writes each line with a single write
 * call, repeating it only when a signal interrupted it.
 */
#include "download/header_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gw {

HeaderLog::~HeaderLog() {
    if (fd_ >= 0) ::close(fd_);
}

bool HeaderLog::Open(const char* path) {
    // A second Open keeps the descriptor already open and ignores the new path.
    if (fd_ >= 0) return true;
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ >= 0) return true;
    fileProblem_ = std::string("Header log ") + path +
                   " cannot be opened: " + std::strerror(errno) +
                   "; header lines are not logged in this run";
    return false;
}

void HeaderLog::Append(std::string_view line) const {
    // With no descriptor every line is dropped; an empty line is skipped.
    if (fd_ < 0 || line.empty()) return;
    ssize_t written;
    do {
        written = ::write(fd_, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
}

}  // namespace gw
