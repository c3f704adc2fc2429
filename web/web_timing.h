// The web server's bound on a stalled send. The shipped value is the one below; tests shorten it
// so that a client that stops reading is closed quickly, and nothing else changes it.
#pragma once

#include <chrono>

namespace gw::web {

struct WebTiming {
    // A send that makes no progress for this long closes the connection. Read by a server when it
    // starts (for its workers' sends) and by its sender for each slow download.
    std::chrono::milliseconds sendBound{30000};
};

WebTiming CurrentWebTiming();
void SetWebTiming(const WebTiming& timing);

}  // namespace gw::web
