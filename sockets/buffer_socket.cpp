/*
 * Adds a read buffer to an InterSocket. Every read method takes bytes from buffer_ starting at
 * position_, with available_ bytes left. Only when none remain does it call Refill, which reads
 * one socket piece into the buffer from its start. Init or Buffer sets the storage; Refill reads
 * nothing while size_ is zero or less. The write methods bypass the buffer and send through
 * WriteAll. Moves hand over the socket through InterSocket and then the buffer state through
 * CopyBufferFrom.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sockets/sockets.h"

BufferSocket::BufferSocket() = default;

BufferSocket::BufferSocket(int type) : InterSocket(type) {}

BufferSocket::BufferSocket(unsigned int handle) : InterSocket(handle) {}

BufferSocket::BufferSocket(const char* host, unsigned short port, int type)
    : InterSocket(host, port, type) {}

BufferSocket::BufferSocket(uint32_t ip, unsigned short port, int type)
    : InterSocket(ip, port, type) {}

BufferSocket::BufferSocket(const char* host, const char* service, int type)
    : InterSocket(host, service, type) {}

BufferSocket::BufferSocket(const SockAddress& local, int type) : InterSocket(local, type) {}

BufferSocket::BufferSocket(BufferSocket&& other) : InterSocket(std::move(other)) {
    // The buffered bytes go with the socket, so the new object reads next what other had buffered
    // but not yet handed out.
    CopyBufferFrom(other);
}

BufferSocket::BufferSocket(BufferSocket& other) : BufferSocket(std::move(other)) {}

BufferSocket& BufferSocket::operator=(BufferSocket&& other) {
    if (this == &other) return *this;
    InterSocket::operator=(std::move(other));
    CopyBufferFrom(other);
    return *this;
}

BufferSocket& BufferSocket::operator=(BufferSocket& other) {
    return *this = std::move(other);
}

BufferSocket::~BufferSocket() = default;

void BufferSocket::Init() {
    Buffer(internal_, kBufferSize);
}

char* BufferSocket::Gets(char* buf, int n) {
    return ReadLine(buf, n) < 0 ? nullptr : buf;
}

// buf needs room for n + 1 bytes, since up to n bytes are stored with a NUL after them. Returns
// the count stored, line feed included. It returns -1 when the buffer is empty and Refill fails; a
// partial line already copied is then not returned.
int BufferSocket::ReadLine(char* buf, int n) {
    if (n <= 0) {
        buf[0] = '\0';
        return 0;
    }
    int stored = 0;
    for (;;) {
        if (available_ == 0 && !Refill()) return -1;
        // Up to and including the line feed, or as much of the piece as the buffer holds.
        const char* start = buffer_ + position_;
        // Example: n = 10 with 4 bytes stored and 20 available searches only 6, so a line longer
        // than n comes back in n-byte pieces with no line feed.
        const int span = std::min(available_, n - stored);
        const auto* line_feed = static_cast<const char*>(std::memchr(start, '\n', span));
        const int count = line_feed != nullptr ? static_cast<int>(line_feed - start) + 1 : span;
        std::memcpy(buf + stored, start, count);
        stored += count;
        position_ += count;
        available_ -= count;
        // Stops at a line feed or a full buf; otherwise the piece ran out and the loop refills.
        if (line_feed != nullptr || stored == n) {
            buf[stored] = '\0';
            return stored;
        }
    }
}

bool BufferSocket::HoldsLine() const {
    return available_ > 0 && std::memchr(buffer_ + position_, '\n', available_) != nullptr;
}

int BufferSocket::Getc() {
    if (available_ == 0 && !Refill()) return -1;
    --available_;
    // The cast through unsigned char makes a 0xFF byte return 255, leaving -1 to mean no data.
    return static_cast<unsigned char>(buffer_[position_++]);
}

int BufferSocket::Read(char* buf, int len) {
    if (available_ == 0 && !Refill()) return -1;
    // Gives at most what is already buffered; a negative len copies nothing and returns 0.
    int count = std::min(available_, std::max(len, 0));
    std::memcpy(buf, buffer_ + position_, count);
    // Draining the buffer rewinds position_ to 0, so a later PutBack with nothing buffered starts
    // at the front.
    if (count == available_) {
        position_ = 0;
        available_ = 0;
    } else {
        position_ += count;
        available_ -= count;
    }
    return count;
}

// Puts n bytes back to be read next. With data buffered they go right before it, which needs
// position_ >= n: position_ 10, available_ 5 and n 3 give position_ 7 and available_ 8. With
// nothing buffered they start the buffer.
int BufferSocket::PutBack(const char* buf, int n) {
    if (n < 0) return -1;
    if (available_ > 0) {
        if (position_ < n) return -1;
        position_ -= n;
        available_ += n;
        std::memmove(buffer_ + position_, buf, n);
        return 0;
    }
    // The bytes and a NUL must fit: more would run past the buffer.
    if (n > size_ - 1) return -1;
    position_ = 0;
    std::memmove(buffer_, buf, n);
    buffer_[n] = '\0';
    available_ = n;
    return 0;
}

int BufferSocket::Puts(const char* s) {
    // The returned count leaves out the CR LF sent after s.
    int count = WriteAll(s, static_cast<int>(std::strlen(s)));
    WriteAll("\r\n", 2);
    return count;
}

int BufferSocket::Printf(const char* fmt, ...) {
    char text[kPrintfBufferSize];
    va_list args;
    va_start(args, fmt);
    int length = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (length < 0) return 0;
    // vsnprintf reports the full formatted length even when it cut the text, so the count is
    // clamped to what the array holds.
    return WriteAll(text, std::min(length, kPrintfBufferSize - 1));
}

int BufferSocket::Putc(int c) {
    char byte = static_cast<char>(c);
    return WriteAll(&byte, 1);
}

int BufferSocket::Scanf(const char*, ...) {
    return 0;
}

// Any bytes still buffered are dropped; the storage must stay valid while this object reads into
// it.
void BufferSocket::Buffer(char* buf, int size) {
    buffer_ = buf;
    size_ = size;
    position_ = 0;
    available_ = 0;
}

void BufferSocket::Buffer(char** out) {
    *out = buffer_;
}

bool BufferSocket::Refill() {
    // Rewinding comes first so every failure leaves position_ at 0. A closed peer, a negative
    // count or a ReadFail all return false with available_ untouched, and every caller enters with
    // it at 0.
    position_ = 0;
    if (size_ <= 0) return false;
    int count;
    try {
        count = read(buffer_, size_, 0);
    } catch (const ReadFail&) {
        return false;
    }
    if (count <= 0) return false;
    available_ = count;
    return true;
}

// A blocking send normally takes the whole block; a signal can cut it short, and the rest
// must not be lost.
int BufferSocket::WriteAll(const char* buf, int len) {
    int sent = 0;
    while (sent < len) sent += write(buf + sent, len - sent, 0);
    return sent;
}

void BufferSocket::CopyBufferFrom(const BufferSocket& other) {
    std::memcpy(internal_, other.internal_, kBufferSize);
    // A buffer in other's internal array is repointed at this object's copy, so nothing refers to
    // storage inside other; caller-supplied storage is shared.
    buffer_ = other.buffer_ == other.internal_ ? internal_ : other.buffer_;
    position_ = other.position_;
    available_ = other.available_;
    size_ = other.size_;
}
