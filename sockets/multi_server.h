// MultiServer: one accept loop over up to 64 listening addresses. Every connection accepted on
// any of them is handed to the callback, on the server's own accept thread, one at a time;
// the callback owns the new handle. Construction binds and listens on every address (or
// throws, having released them all) and starts the thread; destruction stops and joins it,
// then closes the listening sockets. The object itself is not copied.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "sockets/sockets.h"

class MultiServer {
  public:
    class TooManyAddresses {};

    // server is the MultiServer; its return value is not used. An exception it throws is
    // dropped.
    using Callback = int (*)(void* server, unsigned int handle);

    static constexpr int kMaxAddresses = 64;
    static constexpr int kBacklog = 200;

    // Throws TooManyAddresses for more than kMaxAddresses, InterSocket::BindFail or ListenFail
    // when an address cannot be served (port 0 included: every address needs its port).
    MultiServer(const sockaddr_in* addresses, int count, Callback callback, void* context);
    ~MultiServer();
    MultiServer(const MultiServer&) = delete;
    MultiServer& operator=(const MultiServer&) = delete;

    void* Context() const { return context_; }
    int Count() const { return static_cast<int>(listeners_.size()); }

  private:
    void Thread();
    void AcceptOn(InterSocket& listener);

    std::atomic<int> running_{0};
    Callback callback_;
    void* context_;
    std::vector<std::unique_ptr<InterSocket>> listeners_;  // read by the thread while it runs
    int wake_ = -1;                                        // eventfd that ends the wait
    std::thread thread_;
};
