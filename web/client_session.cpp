#include "web/client_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <cstdio>

#include "sockets/sockets.h"
#include "web/access_list.h"
#include "web/http_response.h"
#include "web/request_handler.h"
#include "web/response_writer.h"

namespace gw::web {
namespace {

// The client's address as it arrives; nothing when it is unknown.
void LogClient(uint32_t address) {
    if (address == 0) return;
    in_addr peer{address};
    char dotted[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer, dotted, sizeof dotted);
    std::printf("From: %s \n", dotted);
}

void SendDenial(ResponseWriter& out) {
    SendPageHeader(out);
    out.Append("<h1> Access denied: this address may not use the server </h1>\r\n");
    out.Append("</body></html>\r\n");
}

}  // namespace

std::optional<AnswerTail> ServeClient(const WaitingConnection& connection, const AccessList& access,
                                      Site& site) {
    const int fd = connection.held.fd();
    Socket socket(static_cast<unsigned int>(fd));
    socket.release();  // the connection stays the caller's
    ResponseWriter out(socket);
    try {
        const uint32_t address = connection.held.address();
        LogClient(address);
        std::optional<FileBody> body;
        if (access.Admits(address)) {
            body = HandleRequest(connection.request, out, site);
        } else {
            SendDenial(out);
        }
        out.Flush(body ? MSG_MORE : 0);
        // The file goes out as far as the socket takes it now; the sender waits for the rest.
        if (body && fcntl(fd, F_SETFL, O_NONBLOCK) != 0) return std::nullopt;
        AnswerTail tail(std::move(body), connection.request.rest());
        if (tail.Advance(fd) == AnswerTail::Stage::Done) return std::nullopt;
        return tail;
    } catch (...) {
        // The client went away (a failed write) or memory ran out: the connection ends here
        // and the worker goes on with the next one.
        return std::nullopt;
    }
}

}  // namespace gw::web
