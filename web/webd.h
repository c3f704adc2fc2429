// cWebd: the built-in web server. Lets a browser page through the tree below a document root
// (names, sizes and the subjects from the description files) and fetch the files, over a
// minimal HTTP: one GET request line per connection, answered once.
//
// Lifetime: the constructor starts the server: it binds and listens at once, then starts one
// listener thread, `threads` worker threads (at least one) and one sender thread, which
// finishes the answers that wait on slow clients. When it cannot listen (port in use, a port
// below 1024 without the right, a bad address) or the root is refused, the object is still
// constructed but idle: IsListening() is false and ListenError() holds the reason as an errno
// value (ENAMETOOLONG for a root over 127 characters, EINVAL for an empty one). The destructor
// stops the server and returns promptly: connections in progress are cut. Settings never
// change in place: to change root, port, workers or address, destroy the object and construct
// a new one.
//
// Access control holds from the first connection: the constructor takes the switch and the
// list. 127.0.0.1 is always admitted; with access enabled, other clients only when listed;
// denied clients get a page saying so. AccessAdd, AccessClear and AccessEnable change it later.
//
// Threads: construct and destroy on one thread; every other member may be called from any
// thread while the object lives. Request lines and client addresses are logged to stdout.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <vector>

class cWebd {
  public:
    // path: the document root is path cut at its last '/' ("./DOWNLOAD/" serves "./DOWNLOAD").
    // port: 0 lets the system choose (see Port()). accessList: IPv4 addresses in network byte
    // order, as inet_addr returns them. listenAddress: in network byte order; INADDR_ANY
    // listens on every interface.
    cWebd(const char* path, unsigned short port, int threads, int accessEnabled = 0,
          const std::vector<uint32_t>& accessList = {}, uint32_t listenAddress = INADDR_ANY);
    ~cWebd();
    cWebd(const cWebd&) = delete;
    cWebd& operator=(const cWebd&) = delete;

    bool IsListening() const;
    int ListenError() const;      // 0 while listening
    unsigned short Port() const;  // the port listened on; 0 when not listening

    void AccessAdd(uint32_t address);  // network byte order; a listed address is added again
    void AccessClear();
    void AccessEnable(int enable);  // nonzero: only listed clients and 127.0.0.1

  private:
    struct Server;
    std::unique_ptr<Server> server_;
};
