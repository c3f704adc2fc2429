// The server's full list of newsgroups.
#include "engine/engine_object.h"
#include "engine/nntp_connection.h"
#include "engine/nntp_listing.h"
#include "sockets/sockets.h"

namespace gw {

// The list always comes from server 0.
int Engine::DownloadGroups(int (*lineFn)(const char* line)) {
    std::unique_ptr<BufferSocket> connection = ConnectServer(*this, 0);
    if (!connection) return -1;
    SendCommand(connection.get(), "list ");
    char buffer[kReplyLineLength + 1];
    for (;;) {
        char* line = nullptr;
        switch (ReadListingLine(*connection, buffer, kReplyLineLength, &line)) {
            case ListingLine::kClosed:
            case ListingLine::kOverlong:
                return -1;
            case ListingLine::kEnd:
                // A null line tells lineFn that the listing has ended; it is not sent when lineFn
                // stops the read early.
                if (lineFn) lineFn(nullptr);
                return 0;
            case ListingLine::kData:
                // A negative result from lineFn stops the reading and still returns 0; the rest of
                // the listing is left unread and dropped with the connection.
                if (lineFn && lineFn(line) < 0) return 0;
                break;
        }
    }
}

}  // namespace gw
