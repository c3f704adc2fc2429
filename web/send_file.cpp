/*
 * Writes the status and headers for a regular file, then moves its bytes to a non-blocking socket
 * with sendfile. StartFile produces the FileBody whose offset SendAvailable advances over repeated
 * calls, until it reaches the size taken at the start.
 */
#include "web/send_file.h"

#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "web/content_type.h"
#include "web/http_response.h"
#include "web/response_writer.h"

namespace gw::web {
namespace {

// One sendfile call moves at most this much, so a huge file goes in steps.
constexpr off_t kMaxChunk = off_t{1} << 30;

}  // namespace

std::optional<FileBody> StartFile(ResponseWriter& out, UniqueFd file, std::string_view fullPath) {
    struct stat info {};
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        SendStatus(out, 403);  // replaced by something else since it was chosen
        return std::nullopt;
    }
    SendStatus(out, 200);
    out.Printf("Content-Type: %s\r\n", ContentTypeFor(fullPath));
    // The body size is fixed by this fstat; a later change to the file does not alter the
    // announced length.
    out.Printf("Content-Length: %llu\r\n\r\n", static_cast<unsigned long long>(info.st_size));
    return FileBody{std::move(file), 0, info.st_size};
}

SendProgress SendAvailable(int socketFd, FileBody& body) {
    while (body.offset < body.size) {
        ssize_t sent = sendfile(socketFd, body.file.get(), &body.offset,
                                std::min(body.size - body.offset, kMaxChunk));
        // Zero with bytes still due ends the loop as Finished. EINTR retries, and EAGAIN or
        // EWOULDBLOCK means the socket is full for now.
        if (sent == 0) break;
        if (sent > 0 || errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? SendProgress::Blocked
                                                       : SendProgress::Failed;
    }
    return SendProgress::Finished;
}

void BlockBrokenPipeSignal() {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
}

}  // namespace gw::web
