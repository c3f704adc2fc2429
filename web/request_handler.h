// One admitted connection's request: read the request line, choose between a listing page, a
// file and an error status, and write the answer. Used by one worker for one connection.
#pragma once

#include <string>

#include "web/connection_io.h"

class BufferSocket;

namespace gw::web {

class ResponseWriter;

// Reads the request line (until deadline) and answers it into out; the caller flushes out and
// ends the connection. Throws Socket::WriteFail when the client goes away.
void HandleRequest(BufferSocket& socket, ResponseWriter& out, const std::string& root,
                   Clock::time_point deadline);

}  // namespace gw::web
