// Reading the data lines of a multi-line NNTP reply, up to its lone-dot end line.
#pragma once

class BufferSocket;

namespace gw {

// No news server sends a line anywhere near this long; one that goes on past it is taken for a
// line without end, which would otherwise hold its reader for ever.
inline constexpr long kMaxListingLineBytes = 1 << 20;

enum class ListingLine {
    kData,      // a data line
    kEnd,       // the end line
    kClosed,    // the connection ended first
    kOverlong,  // a line went on past kMaxListingLineBytes; the reply is not read further
};

// Reads the next line into `buffer`, which holds length + 1 bytes; a longer line is cut to its
// first `length` bytes and the rest dropped, up to kMaxListingLineBytes. A data line loses its
// stuffed leading dot and is cut at its line end; *text then points at it.
ListingLine ReadListingLine(BufferSocket& connection, char* buffer, int length, char** text);

}  // namespace gw
