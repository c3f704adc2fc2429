// Response framing shared by every answer: the status line with its Date and Server lines, and
// the header that every HTML page begins with. Plain functions; any thread may call them.
#pragma once

#include <ctime>
#include <string>

namespace gw::web {

class ResponseWriter;

// The reason phrase of an HTTP/1.1 status code, or nullptr for a code the server does not know.
const char* ReasonPhrase(unsigned code);

// "Sun, 02 Nov 1997 08:49:37 GMT" for the UTC time t.
std::string FormatHttpDate(std::time_t t);

// Status line, Date line (now) and Server line. Returns 0, or -1 (nothing written) for a code
// ReasonPhrase does not know.
int SendStatus(ResponseWriter& out, unsigned code);

// Status 200 and the HTML preamble with the banner. The page's end is the connection's end.
void SendPageHeader(ResponseWriter& out);

}  // namespace gw::web
