// Reading the data lines of a multi-line NNTP reply, up to its lone-dot end line.
#pragma once

class BufferSocket;

namespace gw {

enum class ListingLine {
    kData,    // a data line
    kEnd,     // the end line
    kClosed,  // the connection ended first
};

// Reads the next line into `buffer`, which holds length + 1 bytes; a longer line is cut to its
// first `length` bytes and the rest dropped. A data line loses its stuffed leading dot and is
// cut at its line end; *text then points at it.
ListingLine ReadListingLine(BufferSocket& connection, char* buffer, int length, char** text);

}  // namespace gw
