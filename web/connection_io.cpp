/*
 * Grows bytes_ to kMaxRequestLine and appends what one non-blocking recv returns, retrying only on
 * EINTR. It then shrinks bytes_ back to what arrived. The line feed is searched for only in the
 * new bytes.
 */
#include "web/connection_io.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace gw::web {

LineStatus RequestStart::ReadAvailable(int fd) {
    const size_t had = bytes_.size();
    bytes_.resize(kMaxRequestLine);
    ssize_t count;
    do {
        count = ::recv(fd, bytes_.data() + had, kMaxRequestLine - had, MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    // errno is saved before resize, which may change it.
    const int error = errno;
    bytes_.resize(had + static_cast<size_t>(std::max<ssize_t>(count, 0)));
    if (count < 0) {
        return error == EAGAIN || error == EWOULDBLOCK ? LineStatus::Incomplete
                                                       : LineStatus::Closed;
    }
    if (count == 0) return LineStatus::Closed;
    if (size_t end = bytes_.find('\n', had); end != std::string::npos) {
        lineLength_ = end + 1;
        return LineStatus::Complete;
    }
    if (bytes_.size() < kMaxRequestLine) return LineStatus::Incomplete;
    lineLength_ = kMaxRequestLine;
    tooLong_ = true;
    return LineStatus::TooLong;
}

}  // namespace gw::web
