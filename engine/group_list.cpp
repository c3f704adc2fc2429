// DE_DownloadGroups: the server's full list of newsgroups.
#include "engine/engine.h"
#include "engine/nntp_connection.h"
#include "engine/nntp_listing.h"
#include "sockets/sockets.h"

// The host is not consulted: the list always comes from server 0.
int DE_DownloadGroups(const char* /*host*/, int (*lineFn)(const char* line)) {
    std::unique_ptr<BufferSocket> connection = gw::ConnectServer(0);
    if (!connection) return -1;
    DE_SendCommand(connection.get(), "list ");
    char buffer[gw::kReplyLineLength + 1];
    for (;;) {
        char* line = nullptr;
        switch (gw::ReadListingLine(*connection, buffer, gw::kReplyLineLength, &line)) {
            case gw::ListingLine::kClosed:
            case gw::ListingLine::kOverlong:
                return -1;
            case gw::ListingLine::kEnd:
                if (lineFn) lineFn(nullptr);
                return 0;
            case gw::ListingLine::kData:
                if (lineFn && lineFn(line) < 0) return 0;
                break;
        }
    }
}
