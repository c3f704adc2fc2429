#include "app/listing_server.h"

#include <unistd.h>

#include <cstring>

#include "app/status_board.h"

namespace gw {
namespace {

constexpr size_t kHostNameCapacity = 256;

}  // namespace

// The web server serves the download directory; it admits 127.0.0.1 and, with the access
// list enabled, the listed addresses only, from its first connection on.
void ListingServer::Start(const AppSettings& s, StatusBoard& board) {
    server_ = std::make_unique<cWebd>(s.downloadPath.c_str(), static_cast<uint16_t>(s.webPort),
                                      static_cast<int>(s.webThreads),
                                      static_cast<int>(s.webAccessEnabled), s.webAccessList);
    if (!server_->IsListening()) {
        board.AppendLine(kStatusLog, std::string("Web server not started: ") +
                                         std::strerror(server_->ListenError()));
        return;
    }
    board.AppendLine(kStatusLog, "Web Server running at " + WebAddress(*server_));
}

std::string ListingServer::Stop() {
    std::string address;
    if (server_ && server_->IsListening()) address = WebAddress(*server_);
    server_.reset();
    return address;
}

std::string WebAddress(const cWebd& server) {
    char host[kHostNameCapacity] = {};
    if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
    return "http://" + std::string(host) + ":" + std::to_string(server.Port()) + "/";
}

}  // namespace gw
