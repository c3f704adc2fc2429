// Sending one file as the answer: status, content type and its true 64-bit length, then the
// bytes straight from the file to the socket. Used by one worker for one connection.
#pragma once

#include <string_view>

namespace gw::web {

class ResponseWriter;

// fd: a regular file open for reading (stays the caller's; anything else gets 403); fullPath
// chooses the content type. Throws Socket::WriteFail when the client goes away. A file that shrinks
// while it is sent ends the body early; the closed connection tells the client.
void SendFile(ResponseWriter& out, int fd, std::string_view fullPath);

// sendfile has no MSG_NOSIGNAL: a thread that calls SendFile blocks SIGPIPE first, so that a
// client that went away fails the transfer instead of killing the process.
void BlockBrokenPipeSignal();

}  // namespace gw::web
