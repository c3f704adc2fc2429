// The API that library managers speak ("/api?mode=..."), answered from the backend. The control
// server calls it once the request's API key has been checked.
#pragma once

#include "control/api_request.h"
#include "control/control_backend.h"
#include "control/control_options.h"

namespace gw::control {

ApiReply AnswerSabApi(const ApiRequest& request, ControlBackend& backend,
                      const ControlOptions& options);

}  // namespace gw::control
