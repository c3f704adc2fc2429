#include "sockets/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

namespace wirelib {

namespace {
constexpr int kFirstFreeDescriptor = 3;
}

int KeepAboveStdio(int fd) {
    if (fd < 0 || fd >= kFirstFreeDescriptor) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
    close(fd);
    return moved;
}

}  // namespace wirelib
