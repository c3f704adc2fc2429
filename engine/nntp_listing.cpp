#include "engine/nntp_listing.h"

#include <cstring>
#include <string>

#include "engine/server_read.h"
#include "sockets/sockets.h"

namespace gw {

namespace {

// Whether the piece of `size` bytes that a read stored holds its line's end.
bool EndsLine(const char* piece, int size) {
    return size > 0 && piece[size - 1] == '\n';
}

// Reads and drops the rest of a line longer than the buffer, so that no piece of it is taken
// for a line of its own (a piece starting with "." would end the listing early).
ListingLine SkipRestOfLine(BufferSocket& connection, char* buffer, int length) {
    std::string first(buffer);
    long skipped = 0;
    int size = 0;
    do {
        size = ReadServerLine(connection, buffer, length);
        if (size < 0) return ListingLine::kClosed;
        skipped += size;
        if (skipped > kMaxListingLineBytes) return ListingLine::kOverlong;
    } while (!EndsLine(buffer, size));
    std::memcpy(buffer, first.c_str(), first.size() + 1);
    return ListingLine::kData;
}

}  // namespace

ListingLine ReadListingLine(BufferSocket& connection, char* buffer, int length, char** text) {
    const int size = ReadServerLine(connection, buffer, length);
    if (size < 0) return ListingLine::kClosed;
    if (!EndsLine(buffer, size)) {
        if (const ListingLine skipped = SkipRestOfLine(connection, buffer, length);
            skipped != ListingLine::kData) {
            return skipped;
        }
    }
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
