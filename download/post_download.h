// The state of one post while a worker downloads it: created when the worker takes the post,
// destroyed when it is done, so that nothing of one post is left over for the next. It belongs
// to the worker thread that downloads the post.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dupes/signatures.h"
#include "engine/post_job.h"

namespace gw {

// Signature count once the current article's signature has been tested.
inline constexpr int32_t kSignatureTested = -1;

struct PostDownload {
    // `writeBlock`: bytes of decoded data collected before they are written to the file.
    PostDownload(std::unique_ptr<PostJob> post, uint32_t writeBlock)
        : job(std::move(post)), decoded(new unsigned char[writeBlock]), capacity(writeBlock) {}

    std::unique_ptr<PostJob> job;
    std::string file_name;    // of the current attachment
    std::string output_path;  // final path of the file being written, or of the last one
    std::string boundary;     // MIME boundary of the current article
    // A line read ahead by the header parse, handed to the decoder before the connection's.
    std::string lookahead;

    std::unique_ptr<unsigned char[]> decoded;  // `capacity` bytes
    const uint32_t capacity;
    uint32_t pending = 0;  // decoded bytes not yet written
    int32_t signature_count = 0;
    std::array<std::uint8_t, kSignatureBlockBytes> signature_block{};

    uint32_t size_estimate = 0;  // lines the post is expected to have
    uint32_t lines_read = 0;     // since the transfer, or the current attachment, began
    uint64_t article_bytes = 0;  // received of the current article
    uint64_t file_bytes = 0;     // decoded into the current output file
};

}  // namespace gw
