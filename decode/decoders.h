// Line functions for uuencoded and base64 attachments.
//
// Each encoded line is tested and decoded on its own: no state is kept between calls, so any
// thread may call any of these at any time. Lines are NUL-terminated single-byte texts. The
// two line tests cut the caller's line in place at its first CR or LF; nothing else is
// modified, nothing is allocated, and every output buffer belongs to the caller.
//
// The rules are deliberately lenient, as news servers damage lines in transit: a uuencoded
// line may lack up to two trailing characters, a base64 character outside the alphabet counts
// as "+" (62), and "=" is accepted anywhere in a base64 line.
#pragma once

#include <cstddef>

namespace gw {

// Most bytes a uuencoded line carries ("M" as length character).
inline constexpr int kUuMaxLineBytes = 45;
// Size of the name buffer of ParseBeginLine, NUL included.
inline constexpr int kBeginNameBufferSize = 128;

// Returns the length of `line` (after cutting it at its first CR or LF) when it is a uuencoded
// data line, else -1.
int IsUuLine(char* line);
// The same for a caller that knows where the line's NUL is: line[size] is NUL. A NUL before
// it ends the line there, as it would for IsUuLine(line); only the scan for it is saved.
int IsUuLine(char* line, std::size_t size);

// Decodes a uuencoded line of `length` characters into `out`, which holds at least
// kUuMaxLineBytes bytes. Returns the number of bytes written; a length character announcing
// more than kUuMaxLineBytes yields 0. Never reads past `length`.
int DecodeUuLine(const char* line, int length, unsigned char* out);

// Parses "begin <mode> <name>". Copies at most kBeginNameBufferSize - 1 characters of the name
// into `name` (NUL-terminated) and returns the number copied, or -1 when the line is no begin
// line with a positive mode and a name.
int ParseBeginLine(const char* line, char* name);

// Returns the length of `line` (after cutting it at its first CR or LF) when it is a base64
// data line, else -1.
int IsBase64Line(char* line);
// The same with line[size] known to be NUL, as IsUuLine(line, size).
int IsBase64Line(char* line, std::size_t size);

// Decodes the complete four-character groups of `text` into `out`, which holds at least
// 3 * (length / 4) bytes. Returns the number of bytes written.
int DecodeBase64(const char* text, int length, unsigned char* out);

// Size of the buffer EncodeBase64 needs for `count` bytes, NUL included.
constexpr std::size_t EncodedBase64Size(std::size_t count) {
    return 4 * ((count + 2) / 3) + 1;
}

// Writes the base64 text of `count` bytes, without line breaks, followed by NUL into `out`,
// which holds at least EncodedBase64Size(count) characters. Returns 0.
int EncodeBase64(const unsigned char* bytes, int count, char* out);

}  // namespace gw
