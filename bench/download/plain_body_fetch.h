// The download benchmark's baseline: a plain NNTP client that fetches posts' articles with BODY
// and writes the bytes undecoded, one file per post. It measures what the test news server and
// loopback allow, so that the engine's figure can be read as a share of it.
//
// Blocking sockets, one thread per connection; posts are handed out in order to whichever
// connection is free, as the engine's workers take them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace gw::bench {

struct PlainFetch {
    uint16_t port = 0;
    std::string group;
    size_t posts = 0;
    int partsPerPost = 0;  // post p is articles p * partsPerPost + 1 ... (p + 1) * partsPerPost
    int connections = 0;
    std::filesystem::path outputDirectory;
};

// True when every body arrived whole and was written.
bool FetchBodies(const PlainFetch& fetch);

}  // namespace gw::bench
