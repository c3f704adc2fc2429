// The backend's views as the JSON API gives them, shared by its answers and its event stream,
// and the JSON replies of the control server.
//
// Plain functions; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "control/api_request.h"
#include "control/control_backend.h"

namespace gw::control {

// {"state", "bytes_per_second", "bytes_received", "free_disk_bytes", "speed_limit", "workers"}
nlohmann::json StatusJson(const StatusView& status);
// {"jobs": [{"id", "name", "category", "stage", "stage_text", ...}]}
nlohmann::json JobsJson(const std::vector<JobView>& jobs);
// {"lines": [{"number", "text"}]}
nlohmann::json LogJson(const std::vector<LogLine>& lines);
// The text of a JSON value; bytes that are not UTF-8 (names from articles) become U+FFFD.
std::string JsonText(const nlohmann::json& value);
// A reply of this status with this JSON body.
ApiReply JsonReply(int status, const nlohmann::json& body);
// A reply of this status with the body {"error": text}.
ApiReply ErrorReply(int status, const std::string& text);
// 405, with the methods the resource takes ("GET, POST") in its Allow header.
ApiReply WrongMethodReply(std::string allowed);

}  // namespace gw::control
