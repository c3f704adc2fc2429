/*
 * Buffers response text in one fixed array and hands it to the socket on Flush. Printf formats
 * straight into the free space; text that does not fit is formatted into a separate string, which
 * Append copies in, flushing whenever the array is full.
 */
#include "web/response_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "sockets/sockets.h"

namespace gw::web {

void ResponseWriter::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list retry;
    // The first vsnprintf uses up args, so a copy is kept for the second attempt when the text
    // does not fit.
    va_copy(retry, args);
    int length = std::vsnprintf(buffer_ + used_, kCapacity - used_, format, args);
    va_end(args);
    if (length >= 0 && static_cast<size_t>(length) < kCapacity - used_) {
        used_ += static_cast<size_t>(length);
    } else if (length >= 0) {
        // Did not fit: format it on its own and append it piece by piece.
        std::string text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, retry);
        text.pop_back();
        Append(text);
    }
    va_end(retry);
}

void ResponseWriter::Append(std::string_view text) {
    while (!text.empty()) {
        if (used_ == kCapacity) Flush();
        size_t count = std::min(text.size(), kCapacity - used_);
        std::memcpy(buffer_ + used_, text.data(), count);
        used_ += count;
        text.remove_prefix(count);
    }
}

void ResponseWriter::Flush(int flags) {
    size_t sent = 0;
    // A write may take less than it was given, so this loops; used_ is cleared only after every
    // byte has gone.
    while (sent < used_) {
        sent += static_cast<size_t>(
            socket_.write(buffer_ + sent, static_cast<int>(used_ - sent), flags));
    }
    used_ = 0;
}

}  // namespace gw::web
