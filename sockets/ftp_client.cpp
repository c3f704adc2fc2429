// The FTP client: login, commands and replies, and one file fetched over a PORT connection.
#include "sockets/ftp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/win_errors.h"
#include "sockets/system_calls.h"

namespace {

constexpr char kAnonymousPassword[] = "gleanwire@";
constexpr char kBinaryType[] = "I";
constexpr int kFirstRefusal = 400;
constexpr int kLastGoAhead = 300;  // replies above it refuse PORT and RETR
constexpr int kWelcomeWaitSeconds = 1;
constexpr int kCodeDigits = 3;
constexpr int kNoNumber = -1;  // thrown for a reply that does not begin with one

// Together with the process id it keeps temporary names distinct across threads and processes.
std::atomic<unsigned> nextTemporary{0};

// The number a reply line begins with (as atoi reads it); false when it has none.
bool LeadingNumber(const char* line, int& value) {
    char* end = nullptr;
    // strtol skips leading white space and accepts a sign. end stays at line only when no digits
    // follow, as for an empty line.
    long number = std::strtol(line, &end, 10);
    if (end == line) return false;
    value = static_cast<int>(number);
    return true;
}

// "ddd-": the first line of a multi-line reply. Lines shorter than that are not.
bool OpensMultiLine(const char* line) {
    return std::strlen(line) > kCodeDigits && std::all_of(line, line + kCodeDigits, ::isdigit) &&
           line[kCodeDigits] == '-';
}

// The last line of a multi-line reply repeats the code and does not go on with '-'.
bool ClosesMultiLine(const char* line, const char* code) {
    // A line of exactly the three digits also closes, since line[3] is then its NUL.
    return std::strncmp(line, code, kCodeDigits) == 0 && line[kCodeDigits] != '-';
}

void BlankPercents(char* line) {
    std::replace(line, line + std::strlen(line), '%', ' ');
}

[[noreturn]] void ThrowSystemError() {
    throw static_cast<unsigned long>(errno);
}

void WriteAll(int file, const char* data, int count) {
    while (count > 0) {
        ssize_t written = wirelib::RetryInterrupted([&] { return write(file, data, count); });
        if (written < 0) ThrowSystemError();
        data += written;
        count -= static_cast<int>(written);
    }
}

// A name beside local that no other transfer uses.
std::string TemporaryName(const char* local) {
    // Example: local "a.bin" in process 4321 gives "a.bin.part-4321-0", then "a.bin.part-4321-1".
    return std::string(local) + ".part-" + std::to_string(getpid()) + "-" +
           std::to_string(nextTemporary++);
}

}  // namespace

FtpClient::FtpClient(const char* host, unsigned short port) : control_(SOCK_STREAM) {
    control_.ConnectTo(host, port);
    // The local address is kept so that ListenForData can listen on the interface the control
    // connection uses.
    control_.LocalName(reinterpret_cast<sockaddr*>(&local_), sizeof local_);
    char line[kReplyLineLength + 1];
    ReadReply(line);
    int code = 0;
    if (!LeadingNumber(line, code)) throw kNoNumber;
    // A greeting of 400 or more (for example 421) is thrown as the int.
    if (code >= kFirstRefusal) throw code;
    LogIn();
    DrainWelcome();
    std::snprintf(type_, sizeof type_, "%s", kBinaryType);
    // The reply to TYPE is read, but its code is not checked.
    SendCommand(&code, "TYPE %s", type_);
}

FtpClient::~FtpClient() = default;

FtpClient& FtpClient::operator=(FtpClient& other) {
    if (this == &other) return *this;
    // BufferSocket's assignment moves the socket and its buffered bytes out of other.
    control_ = other.control_;
    std::memcpy(type_, other.type_, sizeof type_);
    local_ = other.local_;
    return *this;
}

void FtpClient::FtpResults(const char*) {}

void FtpClient::LogIn() {
    int code = 0;
    SendCommand(&code, "USER anonymous");
    if (code >= kFirstRefusal) throw code;
    // A USER reply above 300 and below 400, such as 331, asks for a password; 300 or less means
    // logged in without one.
    if (code > kLastGoAhead && code < kFirstRefusal) {
        SendCommand(&code, "PASS %s", kAnonymousPassword);
        if (code >= kFirstRefusal) throw code;
    }
}

// The rest of a welcome that comes after the login reply.
void FtpClient::DrainWelcome() {
    char line[kReplyLineLength + 1];
    // Reads while bytes are buffered or more arrive within kWelcomeWaitSeconds. Each line is
    // discarded, and a closed connection throws ControlClosed from ReadLine.
    while (control_.Length() > 0 || control_.readok(kWelcomeWaitSeconds) == 1) {
        ReadLine(line);
        BlankPercents(line);
    }
}

int FtpClient::SendCommand(int* code, const char* fmt, ...) {
    char command[kCommandLength + 1];
    va_list args;
    va_start(args, fmt);
    // A longer command is cut to kCommandLength characters.
    std::vsnprintf(command, sizeof command, fmt, args);
    va_end(args);
    FtpResults(command);
    control_.Printf("%s\r\n", command);
    char line[kReplyLineLength + 1];
    ReadReply(line);
    BlankPercents(line);
    FtpResults(line);
    int value = 0;
    // When the reply has no number, the caller's code stays as it was.
    if (!LeadingNumber(line, value)) return -1;
    *code = value;
    return value < kFirstRefusal ? 0 : -1;
}

void FtpClient::ReadReply(char (&line)[kReplyLineLength + 1]) {
    ReadLine(line);
    FtpResults(line);
    if (!OpensMultiLine(line)) return;
    // NUL-terminated for ClosesMultiLine. Example: "220-Welcome" opens a reply, and lines are read
    // until one begins "220" with no '-' after it.
    char code[kCodeDigits + 1] = {};
    std::memcpy(code, line, kCodeDigits);
    do {
        ReadLine(line);
        FtpResults(line);
    } while (!ClosesMultiLine(line, code));
}

// One line, cut to kReplyLineLength characters (the rest of a longer line is dropped).
void FtpClient::ReadLine(char (&line)[kReplyLineLength + 1]) {
    // Gets gets kReplyLineLength, so its NUL lands in the last of the kReplyLineLength + 1 slots.
    if (!control_.Gets(line, kReplyLineLength)) throw ControlClosed();
    char rest[kReplyLineLength + 1];
    // When the first piece has no line feed, the line was longer than the array. Pieces are then
    // read into rest and discarded until one holds the line feed.
    for (const char* piece = line; !std::strchr(piece, '\n'); piece = rest) {
        if (!control_.Gets(rest, kReplyLineLength)) throw ControlClosed();
    }
}

void FtpClient::Port(const sockaddr_in* a) {
    const auto* ip = reinterpret_cast<const unsigned char*>(&a->sin_addr.s_addr);
    const auto* port = reinterpret_cast<const unsigned char*>(&a->sin_port);
    int code = 0;
    SendCommand(&code, "PORT %u,%u,%u,%u,%u,%u", ip[0], ip[1], ip[2], ip[3], port[0], port[1]);
    if (code > kLastGoAhead) throw code;
}

void FtpClient::Get(const char* remote, const char* local) {
    // A CR or LF in remote would end the RETR line early, and the rest would be read as another
    // command.
    if (std::strpbrk(remote, "\r\n") != nullptr) throw BadName();
    const std::string temporary = TemporaryName(local);
    // O_EXCL makes open fail rather than reuse an existing file of that name.
    int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) ThrowSystemError();
    try {
        Fetch(remote, file);
        // exchange marks file as closed before close runs, so the catch block never closes it
        // twice.
        if (close(std::exchange(file, -1)) != 0) ThrowSystemError();
        char line[kReplyLineLength + 1];
        // The transfer's final reply arrives on the control connection after Fetch has read the
        // data connection to its end.
        ReadReply(line);
        int code = 0;
        if (!LeadingNumber(line, code)) throw kNoNumber;
        // Only a 2xx reply completes the transfer: 226 passes, while 426 or 451 is thrown.
        if (code / 100 != 2) throw code;
        // rename replaces any existing local in one step, so it holds either the old content or
        // the whole new file.
        if (rename(temporary.c_str(), local) != 0) ThrowSystemError();
    } catch (...) {
        if (file >= 0) close(file);
        // The temporary file is removed on every failure before the exception is rethrown.
        unlink(temporary.c_str());
        throw;
    }
}

void FtpClient::Fetch(const char* remote, int file) {
    InterSocket listener(SOCK_STREAM);
    // The listener is announced with PORT before RETR, because the server connects to it in answer
    // to RETR.
    ListenForData(listener);
    int code = 0;
    SendCommand(&code, "TYPE %s", type_);
    // The reset means a RETR reply with no number is not judged by the TYPE reply's code.
    code = 0;
    SendCommand(&code, "RETR %s", remote);
    if (code > kLastGoAhead) throw code;
    InterSocket connection(AcceptDataConnection(listener));
    char block[kTransferBlock];
    // Copies until read returns 0 or less, which happens when the server closes the data
    // connection at the end of the file.
    for (int count; (count = connection.read(block, sizeof block, 0)) > 0;) {
        WriteAll(file, block, count);
    }
}

// Listens on the control connection's local address, at a port the system chooses, and
// announces it with PORT.
void FtpClient::ListenForData(InterSocket& listener) {
    sockaddr_in data = local_;
    // Port 0 lets the system pick a free port on the control connection's local address.
    data.sin_port = 0;
    const int fd = wirelib::DescriptorOf(listener.sock());
    if (bind(fd, reinterpret_cast<sockaddr*>(&data), sizeof data) != 0) {
        throw InterSocket::BindFail();
    }
    if (listen(fd, kDataBacklog) != 0) throw InterSocket::ListenFail();
    // Reads back the port the system chose, which PORT then announces.
    listener.LocalName(reinterpret_cast<sockaddr*>(&data), sizeof data);
    Port(&data);
}

// The server's data connection; connections from any other address are turned away.
unsigned int FtpClient::AcceptDataConnection(InterSocket& listener) {
    // The control connection's server address, in the host byte order that each accepted peer is
    // converted to.
    const uint32_t server = SockAddress(control_.sock()).ip(0);
    // One deadline covers every attempt, so connections that are turned away do not extend the
    // wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kDataConnectWaitSeconds);
    const int fd = wirelib::DescriptorOf(listener.sock());
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        int ready = wirelib::RetryInterrupted(
            [&] { return poll(&entry, 1, wirelib::MillisecondsUntil(deadline)); });
        if (ready == 0) throw gw::WSAETIMEDOUT;
        if (ready < 0) throw InterSocket::AcceptFail();
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int accepted = wirelib::KeepAboveStdio(wirelib::RetryInterrupted([&] {
            return accept4(fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        }));
        if (accepted < 0) throw InterSocket::AcceptFail();
        if (ntohl(peer.sin_addr.s_addr) == server) return static_cast<unsigned int>(accepted);
        // A connection from another address is closed, and the wait goes on.
        close(accepted);
    }
}
