// One admitted connection's request: parse the request line, choose between a listing page, a
// file and an error status, and write the answer. Used by one worker for one connection.
#pragma once

#include <optional>

#include "web/connection_io.h"
#include "web/send_file.h"
#include "web/site.h"

namespace gw::web {

class ResponseWriter;

// Answers the request line into out and returns the file body that follows the answer, if any;
// the caller flushes out and ends the connection. Throws Socket::WriteFail when the client goes
// away.
std::optional<FileBody> HandleRequest(const RequestStart& request, ResponseWriter& out, Site& site);

}  // namespace gw::web
