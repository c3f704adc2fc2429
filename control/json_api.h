// The JSON API's routes under "/api/v1/", answered from the backend for a caller already
// admitted and authenticated. The session and event-stream routes are the server's own.
//
// Plain function; the server's threads call it at once.
#pragma once

#include "control/api_request.h"
#include "control/control_backend.h"
#include "control/control_options.h"

namespace gw::control {

ApiReply AnswerJsonApi(const ApiRequest& request, ControlBackend& backend,
                       const ControlOptions& options);

}  // namespace gw::control
