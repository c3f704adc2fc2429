#include "engine/env.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "sockets/sockets.h"

namespace gw {
namespace {

class SystemEnv final : public Env {
  public:
    int CreateNewFile(const std::string& path) override {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }

    int OpenResumableFile(const std::string& path) override {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    }

    int SetFileSize(int fd, uint64_t size) override {
        return ::ftruncate(fd, static_cast<off_t>(size));
    }

    ssize_t WriteAt(int fd, const void* bytes, size_t count, uint64_t offset) override {
        return ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
    }

    int CloseFile(int fd) override { return ::close(fd); }

    // File systems that lack such a rename get a hard link, which fails as well when `to`
    // exists.
    bool RenameWithoutReplacing(const std::string& from, const std::string& to) override {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS) return false;
        if (::link(from.c_str(), to.c_str()) != 0) return false;
        ::unlink(from.c_str());
        return true;
    }

    void RemoveFile(const std::string& path) override { ::unlink(path.c_str()); }

    void SleepFor(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }

    SockAddress Resolve(const std::string& host, uint16_t port) override {
        return SockAddress(host.c_str(), port, AF_INET);
    }
};

}  // namespace

Env& Env::System() {
    // Stateless: nothing in it can be destroyed too early for a late caller.
    static SystemEnv system;
    return system;
}

}  // namespace gw
