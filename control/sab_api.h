// The API that library managers speak to their download client (`/api?mode=...`, also under
// `/sabnzbd/api`): the calls they make to hand over NZB files and watch them, with the field
// names and value shapes they read. The server has checked the `apikey` before.
//
// Supported modes: version, get_config, addfile, queue (list; name=delete, pause, resume),
// history (list; name=delete), pause, resume. Any other answers "not implemented".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "control/api_request.h"
#include "control/control_backend.h"
#include "control/control_options.h"

namespace gw::control {

// The level of that API whose calls are answered here; clients check it.
inline constexpr const char* kManagerApiVersion = "4.2.0";

ApiReply AnswerSabApi(const ApiRequest& request, ControlBackend& backend,
                      const ControlOptions& options);

// "gw_nzo_17" for job 17, and back; none for another text.
std::string JobIdText(std::int64_t id);
std::optional<std::int64_t> JobIdFromText(const std::string& text);

}  // namespace gw::control
