#include "web/client_session.h"

#include <arpa/inet.h>

#include <cstdio>

#include "sockets/sockets.h"
#include "web/access_list.h"
#include "web/http_response.h"
#include "web/request_handler.h"
#include "web/response_writer.h"

namespace gw::web {
namespace {

// The client's address (network byte order), logged as it arrives; 0 when unknown.
uint32_t ClientAddress(BufferSocket& socket) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(static_cast<int>(socket.sock()), reinterpret_cast<sockaddr*>(&peer), &length) !=
        0) {
        return 0;
    }
    char dotted[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
    std::printf("From: %s \n", dotted);
    return peer.sin_addr.s_addr;
}

void SendDenial(BufferSocket& socket, ResponseWriter& out, Clock::time_point deadline) {
    std::string ignored;
    ReadRequestLine(socket, deadline, ignored);
    SendPageHeader(out);
    out.Append("<h1> Access denied: this address may not use the server </h1>\r\n");
    out.Append("</body></html>\r\n");
}

}  // namespace

void ServeClient(unsigned int handle, Clock::time_point deadline, const AccessList& access,
                 Site& site) {
    BufferSocket socket(handle);
    socket.release();  // the handle stays the caller's
    ResponseWriter out(socket);
    try {
        if (access.Admits(ClientAddress(socket))) {
            HandleRequest(socket, out, site, deadline);
        } else {
            SendDenial(socket, out, deadline);
        }
        out.Flush();
        FinishConnection(socket);
    } catch (...) {
        // The client went away (a failed write) or memory ran out: the connection ends here
        // and the worker goes on with the next one.
    }
}

}  // namespace gw::web
