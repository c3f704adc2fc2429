// Reading the request line with a bound on time, and ending a connection so that the client
// receives the whole response. Used by one worker for one connection.
#pragma once

#include <chrono>
#include <string>

class BufferSocket;

namespace gw::web {

using Clock = std::chrono::steady_clock;

// Longest request line, its line feed included.
inline constexpr size_t kMaxRequestLine = 1024;

enum class LineStatus { Complete, Closed, TimedOut, TooLong };

// Reads one line (with its line feed) into line. Closed: the client closed or the read failed
// before the line end; TimedOut: the deadline passed first; TooLong: kMaxRequestLine bytes came
// without a line feed. Reads nothing past the line end.
LineStatus ReadRequestLine(BufferSocket& socket, Clock::time_point deadline, std::string& line);

// Ends the response: shuts down the sending side, then reads and drops what the client still
// sends, up to the end of its header lines or its close, for a bounded time, so that closing
// does not reset the connection while the client is still reading the end of the response.
void FinishConnection(BufferSocket& socket);

}  // namespace gw::web
