#include "engine/nntp_listing.h"

#include <cstring>

#include "sockets/sockets.h"

namespace gw {

ListingLine ReadListingLine(BufferSocket& connection, char* buffer, int length, char** text) {
    if (!connection.Gets(buffer, length)) return ListingLine::kClosed;
    char* line = buffer;
    if (line[0] == '.') {
        if (line[1] != '.') return ListingLine::kEnd;
        ++line;
    }
    line[std::strcspn(line, "\r\n")] = '\0';
    *text = line;
    return ListingLine::kData;
}

}  // namespace gw
