// The control server: on its own port beside the listing server, it serves the page at "/",
// the JSON API under "/api/v1/", and the API that library managers speak at "/api" and
// "/sabnzbd/api". Its threads call the backend; the backend outlives the server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "control/control_backend.h"
#include "control/control_options.h"
#include "platform/expected.h"

namespace gw::control {

class ControlServer {
  public:
    // Listening when it returns; the error says why not ("127.0.0.1:6790: Address already in
    // use").
    static Expected<std::unique_ptr<ControlServer>, std::string> Start(
        const ControlOptions& options, ControlBackend& backend);
    virtual ~ControlServer() = default;  // stops: closes every connection, event streams too
    virtual std::uint16_t port() const = 0;
};

}  // namespace gw::control
