// The running listing server: the web server that lists the download directory while the
// program runs. The application owns the one instance; loading starts it when it is enabled,
// the Web Server dialog stops it while it is open and starts it again on OK.
//
// GUI thread.
#pragma once

#include <memory>
#include <string>

#include "app/settings.h"
#include "web/webd.h"

namespace gw {

class StatusBoard;

class ListingServer {
  public:
    // Starts the web server with the settings' root, port, threads and access list and says
    // in the status log where it listens or why it does not.
    void Start(const AppSettings& settings, StatusBoard& board);
    // Stops it; where it was listening, or empty when it was not.
    std::string Stop();
    // None while the web server is off.
    const cWebd* server() const { return server_.get(); }

  private:
    std::unique_ptr<cWebd> server_;
};

// The address a browser on another machine would use.
std::string WebAddress(const cWebd& server);

}  // namespace gw
