#include "web/send_file.h"

#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "sockets/sockets.h"
#include "web/content_type.h"
#include "web/http_response.h"
#include "web/response_writer.h"

namespace gw::web {
namespace {

// One sendfile call moves at most this much, so a huge file goes in steps.
constexpr off_t kMaxChunk = off_t{1} << 30;

}  // namespace

void SendFile(ResponseWriter& out, int fd, std::string_view fullPath) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        SendStatus(out, 403);  // replaced by something else since it was chosen
        return;
    }
    const off_t size = info.st_size;
    SendStatus(out, 200);
    out.Printf("Content-Type: %s\r\n", ContentTypeFor(fullPath));
    out.Printf("Content-Length: %llu\r\n\r\n", static_cast<unsigned long long>(size));
    out.Flush(MSG_MORE);
    int socketFd = static_cast<int>(out.socket().sock());
    off_t offset = 0;
    while (offset < size) {
        ssize_t sent = sendfile(socketFd, fd, &offset, std::min(size - offset, kMaxChunk));
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) throw Socket::WriteFail();
        if (sent == 0) break;
    }
}

void BlockBrokenPipeSignal() {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
}

}  // namespace gw::web
