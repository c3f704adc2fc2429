// What the download path asks of the system: creating, writing and renaming its files, pausing,
// and resolving server names. An engine reaches the system only through its Env, so that a test
// can make one write or one rename fail, or a pause end at once, without touching the real
// system's limits or permissions.
//
// The default Env is the system itself. An Env is called from every worker at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class SockAddress;

namespace gw {

class Env {
  public:
    virtual ~Env() = default;

    // Files, each like its system call: -1 (or false) with errno set on failure.
    // Creates a file that must not exist yet (a dangling symbolic link counts as existing).
    virtual int CreateNewFile(const std::string& path) = 0;
    // Opens a file for writing, creating it when missing; never through a symbolic link.
    virtual int OpenResumableFile(const std::string& path) = 0;
    virtual int SetFileSize(int fd, uint64_t size) = 0;
    virtual ssize_t WriteAt(int fd, const void* bytes, size_t count, uint64_t offset) = 0;
    virtual int CloseFile(int fd) = 0;
    // Never replaces `to`.
    virtual bool RenameWithoutReplacing(const std::string& from, const std::string& to) = 0;
    virtual void RemoveFile(const std::string& path) = 0;

    // Clock: waits the given time.
    virtual void SleepFor(std::chrono::milliseconds pause) = 0;

    // Name resolution of a server (IPv4). Throws SockAddress::BadName.
    virtual SockAddress Resolve(const std::string& host, uint16_t port) = 0;

    // The system itself.
    static Env& System();
};

}  // namespace gw
