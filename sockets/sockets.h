// wirelib: IPv4 sockets with single-owner handles, host-name resolution with a process-wide
// cache, a buffered stream socket with line input, push-back and formatted output, and a
// process-wide SOCKS 4 firewall for outgoing connects. The library's other classes have headers
// of their own beside this one: ftp_client.h, multi_server.h, io_channel.h.
//
// Ownership: the object whose owned flag is set closes its handle (in Close, Reopen and the
// destructor). Moving, copying or assigning a socket object moves ownership to the target; the
// source keeps the handle value but no longer closes it, so a copy takes a non-const source.
// Handle 0 means "no socket"; a handle made by this library is never below 3. A caller-supplied
// read buffer stays the caller's.
//
// Threads: a socket object is used by one thread at a time. Everything process-wide (the
// start-up count, the host-name cache, the firewall settings) may be used from any thread.
//
// Failures are thrown as the empty exception classes nested in the class that raises them,
// caught by exact type; a few operations throw a Winsock error code (platform/win_errors.h) as
// an int. Output never raises SIGPIPE: a vanished peer makes a write throw Socket::WriteFail.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>

class TlsSession;  // sockets/tls.h

namespace wirelib {
struct FirewallRoute;
}

// Start-up data kept for callers that read it; Linux needs no start-up call, so it only
// records the version that was asked for.
struct SocketStartupData {
    unsigned short version = 0;
    unsigned short highVersion = 0;
    char description[64] = {};
};

// One start-up reference. Every socket object holds one; the first reference taken while not
// installed performs the start-up and the last one released undoes it.
class SocketInit {
  public:
    static constexpr unsigned short kDefaultVersion = 0x0101;

    explicit SocketInit(unsigned short version = kDefaultVersion);
    SocketInit(const SocketInit& other);  // a further reference
    ~SocketInit();
    SocketInit& operator=(const SocketInit& other);  // copies the result only

    static unsigned short Version();
    static void Version(unsigned short version);  // used at the next start-up
    static SocketStartupData& Data();

    // Changed only under the library-wide lock; atomics so that readers need no lock.
    static std::atomic<int> Installed;           // nonzero while started
    static std::atomic<int> Count;               // live SocketInit objects
    static std::atomic<unsigned short> SockVer;  // version of the last start-up
    static SocketStartupData SocketData;         // written at start-up under the lock

  private:
    int result_ = 0;  // 0 after a start-up performed by this object
};

// A port and up to three IPv4 addresses of one host, all in network byte order.
class SockAddress {
  public:
    class BadName {};

    static constexpr int kMaxAddresses = 3;

    constexpr SockAddress() = default;
    // Resolves host (dotted form without the name service, names through it and the cache);
    // throws BadName. port in host byte order.
    SockAddress(const char* host, unsigned short port, int family);
    // The port of service/protocol from the services database (unknown: throws the Winsock
    // code as an int), then host resolved as above with AF_INET.
    SockAddress(const char* host, const char* service, const char* protocol);
    // One address; ip and port in host byte order (INADDR_ANY is the wildcard).
    SockAddress(uint32_t ip, unsigned short port, int family);
    // The peer of a connected socket.
    explicit SockAddress(unsigned int handle);

    // Nonzero when this address has no entries, or ports and first entries are equal.
    int operator==(const SockAddress& other) const;

    sockaddr Addr(int i) const;
    sockaddr_in SockAddr(int i) const;
    void SockAddr(const sockaddr_in& a, int i);  // family, port and entry i from a

    unsigned short port() const;  // host byte order
    void port(unsigned short port);
    uint32_t ip(int i) const;  // host byte order; 0 for an index outside 0..2
    void ip(uint32_t ip, int i);
    int AddressCount() const { return count_; }

    // How many host names the process-wide cache holds.
    static int CachedNameCount();

  private:
    void Address(const char* host, unsigned short port, int family);

    uint16_t port_ = 0;
    uint16_t family_ = AF_INET;
    int32_t count_ = 0;
    uint32_t addresses_[kMaxAddresses] = {};
};

// Owner of one socket handle.
class Socket {
  public:
    class OpenFail {};
    class CloseFail {};
    class OptionFail {};
    class ReadFail {};
    class WriteFail {};

    Socket(int type, int protocol, int family);  // creates a handle; throws OpenFail
    Socket(unsigned int handle = 0);             // adopts handle (owned when nonzero)
    Socket(Socket&& other);                      // takes the handle and its ownership from other
    Socket& operator=(Socket&& other);           // closes its own handle, then takes other's
    // A copy moves ownership too: the source keeps the handle value but no longer closes it.
    Socket(Socket& other);
    Socket& operator=(Socket& other);
    virtual ~Socket();

    void Close();   // throws CloseFail; afterwards the handle is 0
    void Reopen();  // Close, then a fresh handle of the recorded type (0 when that fails)
    // Sets SO_RCVBUF / SO_SNDBUF for each nonzero size; throws OptionFail.
    void BufferSize(uint32_t receive, uint32_t send);

    unsigned int& sock() { return handle_; }
    unsigned int release();  // the caller owns the handle from now on

    int read(char* buf, int len, int flags = 0);         // one recv; 0 at close; ReadFail
    int write(const char* buf, int len, int flags = 0);  // one send; WriteFail
    int recvfrom(char* buf, int len, sockaddr* from, int flags = 0);
    int sendto(const char* buf, int len, const sockaddr* to, int flags = 0);
    int readok(int seconds);   // 1 ready, 0 time-out, -1 error; never throws
    int writeok(int seconds);  // 1 ready, 0 time-out, -1 error; never throws

  protected:
    SocketInit init_;
    int protocol_ = 0;
    int family_ = 0;
    int type_ = 0;
    bool owned_ = false;  // cleared on the source when ownership moves
    unsigned int handle_ = 0;

  private:
    friend class TlsSession;
    // Set by TlsSession::Start: reads and writes then go through it. Moves with the handle.
    std::unique_ptr<TlsSession> tls_;
};

// An internet (IPv4) socket: bind, listen, accept, and connect with fail-over across the
// addresses of a host.
class InterSocket : public Socket {
  public:
    class BindFail {};
    class ListenFail {};
    class AcceptFail {};
    class ConnectTimedOut {};
    class ConnectRefused {};
    class ConnectFail {};

    InterSocket();                     // no handle
    explicit InterSocket(int type);    // a fresh AF_INET handle of type
    InterSocket(unsigned int handle);  // adopts handle
    // Binding constructors: a fresh handle bound to the address; throw BindFail, having
    // released what they acquired. A stream socket with port 0 is left unbound.
    InterSocket(const char* host, unsigned short port, int type);
    InterSocket(uint32_t ip, unsigned short port, int type);
    InterSocket(const char* host, const char* service, int type);
    InterSocket(const SockAddress& local, int type);
    // As Socket's, also taking the listening flag and the bound type.
    InterSocket(InterSocket&& other);
    InterSocket& operator=(InterSocket&& other);
    InterSocket(InterSocket& other);
    InterSocket& operator=(InterSocket& other);
    ~InterSocket() override;

    // Each throws ConnectRefused, ConnectTimedOut or ConnectFail when every address failed;
    // the socket then holds a fresh unconnected handle and may connect again.
    void ConnectTo(const char* host, unsigned short port);
    void ConnectTo(uint32_t ip, unsigned short port);  // host byte order
    void ConnectTo(const char* host, const char* service);
    void ConnectTo(const sockaddr_in& a);
    void ConnectTo(const SockAddress& a);

    void Listen(int backlog);  // ListenFail
    unsigned int Accept();     // the caller owns the result; AcceptFail
    unsigned int ListenAccept(int backlog);
    // The same, also giving the client's IPv4 address (network byte order; 0 when unknown)
    // that the accept brought, so that no further call has to ask for it.
    unsigned int ListenAccept(int backlog, uint32_t* peerAddress);

    int LocalName(sockaddr* out, int len);   // throws the Winsock code as an int
    int RemoteName(sockaddr* out, int len);  // throws the Winsock code as an int
    int SendTo(const char* buf, int len, const SockAddress& to);
    // One datagram; from receives the sender. Throws the Winsock code as an int.
    int RecvFrom(char* buf, int len, SockAddress& from);

    // Sends every later connect of the process, on any thread, through the SOCKS 4 firewall at
    // the port and first address of `firewall`. The user id goes in every request, cut to
    // kMaxSocksUserId characters; the password is only kept (SOCKS 4 has no password). A stream
    // connect through the firewall throws, having reopened the socket so it may connect again:
    // the direct path's exceptions when the firewall cannot be reached, ConnectFail when it
    // refuses or closes, ConnectTimedOut when it does not answer in time, Socket::ReadFail or
    // WriteFail when the exchange breaks. A datagram connect throws the int -1. Connections
    // already made are not touched.
    static void UseFirewall(const SockAddress& firewall, const char* userId, const char* password);
    // Later connects go direct again; the stored settings stay.
    static void DisableFirewall();

    static constexpr int kMaxSocksUserId = 119;  // what the request's 128 bytes leave for it

    static constexpr int kDefaultBacklog = 200;

  private:
    void Bind(int type, const SockAddress& address);
    void Connect(int type, const SockAddress& address);
    [[noreturn]] static void ThrowConnectError(int error);
    void ConnectThroughFirewall(int type, const SockAddress& destination,
                                const wirelib::FirewallRoute& route);
    // The CONNECT request and reply on a socket connected to the firewall: 0 granted, -1 not.
    int SocksNegotiate(const SockAddress& destination, const char* userId);

    int listening_ = 0;
    int boundType_ = 0;  // 0 until bound
};

// A stream socket with a read buffer (4096 bytes inside the object, or one the caller lends),
// line and block input, push-back, and output that goes straight to the socket.
class BufferSocket : public InterSocket {
  public:
    static constexpr int kBufferSize = 4096;
    static constexpr int kPrintfBufferSize = 1024;

    BufferSocket();
    explicit BufferSocket(int type);
    BufferSocket(unsigned int handle);
    BufferSocket(const char* host, unsigned short port, int type);
    BufferSocket(uint32_t ip, unsigned short port, int type);
    BufferSocket(const char* host, const char* service, int type);
    BufferSocket(const SockAddress& local, int type);
    // As InterSocket's, also taking the buffered bytes: into the target's own buffer, or the
    // same lent buffer when the source read from one.
    BufferSocket(BufferSocket&& other);
    BufferSocket& operator=(BufferSocket&& other);
    BufferSocket(BufferSocket& other);
    BufferSocket& operator=(BufferSocket& other);
    ~BufferSocket() override;

    void Init();  // internal buffer, empty

    // One line with its '\n' into buf (which holds n + 1 bytes), or the next n bytes of a
    // longer line; null at end of stream or on a read failure (a partial line is lost).
    char* Gets(char* buf, int n);
    // The same, returning the count of bytes stored before the NUL, or -1 where Gets gives null.
    int ReadLine(char* buf, int n);
    int Getc();                    // 0-255, or -1 at end of stream
    int Read(char* buf, int len);  // up to len buffered bytes; -1 at end of stream
    // Returns n bytes to the front of the stream; -1 (nothing changed) when they do not fit.
    int PutBack(const char* buf, int n);

    int Puts(const char* s);  // s, then "\r\n"; returns the count of s written
    // At most 1023 characters per call, written at once; returns the count written.
    int Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int Putc(int c);
    int Scanf(const char* fmt, ...);  // reads nothing, returns 0

    int Length() const { return available_; }
    // True when a whole line is buffered: the next Gets or ReadLine returns without reading.
    bool HoldsLine() const;
    void Buffer(char* buf, int size);  // lends a buffer; unread bytes are dropped
    void Buffer(char** out);           // start of the buffer in use

  private:
    bool Refill();
    int WriteAll(const char* buf, int len);
    void CopyBufferFrom(const BufferSocket& other);

    char internal_[kBufferSize];
    char* buffer_ = internal_;
    int position_ = 0;
    int available_ = 0;
    int size_ = kBufferSize;
};
