// Sending one file as the answer: status, content type and its true 64-bit length, then the bytes
// straight from the file to the socket, as far as the socket takes them without waiting. Used by
// one thread at a time for one connection.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "web/unique_fd.h"

namespace gw::web {

class ResponseWriter;

// The bytes of a file answer still to send.
struct FileBody {
    UniqueFd file;
    off_t offset = 0;
    off_t size = 0;
};

// file: open for reading; anything but a regular file gets 403 and no body. fullPath chooses the
// content type. Writes the header into out and returns the body that follows it.
std::optional<FileBody> StartFile(ResponseWriter& out, UniqueFd file, std::string_view fullPath);

enum class SendProgress { Finished, Blocked, Failed };

// Sends what the non-blocking socket takes now. A file that shrank since StartFile ends the body
// early (Finished); the closed connection tells the client.
SendProgress SendAvailable(int socketFd, FileBody& body);

// sendfile has no MSG_NOSIGNAL: a thread that calls SendAvailable blocks SIGPIPE first, so that
// a client that went away fails the transfer instead of killing the process.
void BlockBrokenPipeSignal();

}  // namespace gw::web
