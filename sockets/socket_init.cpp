// The process-wide start-up count. Linux needs no start-up call; the count and flags are kept
// because callers read them.
#include <cstdio>
#include <mutex>

#include "sockets/sockets.h"

// Definitions of the process-wide start-up state that the header declares.
std::atomic<int> SocketInit::Installed{0};
std::atomic<int> SocketInit::Count{0};
std::atomic<unsigned short> SocketInit::SockVer{0};
SocketStartupData SocketInit::SocketData;

namespace {

// Guards Count, Installed, SockVer and SocketData together.
std::mutex startupMutex;

constexpr unsigned short kHighestVersion = 0x0202;

// Every reference raises Count. Only the first one taken while not installed records the version
// data and sets result to 0; later ones leave result unchanged.
void AddReference(unsigned short version, int& result) {
    std::lock_guard lock(startupMutex);
    ++SocketInit::Count;
    if (SocketInit::Installed) return;
    SocketInit::SockVer = version;
    SocketInit::SocketData.version = version;
    SocketInit::SocketData.highVersion = kHighestVersion;
    std::snprintf(SocketInit::SocketData.description, sizeof SocketInit::SocketData.description,
                  "wirelib BSD sockets");
    result = 0;
    SocketInit::Installed = 1;
}

}  // namespace

SocketInit::SocketInit(unsigned short version) {
    AddReference(version, result_);
}

SocketInit::SocketInit(const SocketInit& other) : result_(other.result_) {
    AddReference(SockVer, result_);
}

// Installed drops when the last reference goes; the <= 0 test also covers a count that
// underflowed.
SocketInit::~SocketInit() {
    std::lock_guard lock(startupMutex);
    if (--Count <= 0) Installed = 0;
}

// Both objects already hold a reference each, so Count is left alone.
SocketInit& SocketInit::operator=(const SocketInit& other) {
    result_ = other.result_;
    return *this;
}

unsigned short SocketInit::Version() {
    return SockVer;
}

// Takes effect only at the next start-up, when AddReference copies SockVer into SocketData.
void SocketInit::Version(unsigned short version) {
    std::lock_guard lock(startupMutex);
    SockVer = version;
}

SocketStartupData& SocketInit::Data() {
    return SocketData;
}
