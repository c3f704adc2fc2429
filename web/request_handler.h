// One admitted connection's request: read the request line, choose between a listing page, a
// file and an error status, and write the answer. Used by one worker for one connection.
#pragma once

#include "web/connection_io.h"
#include "web/site.h"

class BufferSocket;

namespace gw::web {

class ResponseWriter;

// Reads the request line (until deadline) and answers it into out; the caller flushes out and
// ends the connection. Throws Socket::WriteFail when the client goes away.
void HandleRequest(BufferSocket& socket, ResponseWriter& out, Site& site,
                   Clock::time_point deadline);

}  // namespace gw::web
