// Decoding a post's parts into its output file: the rest of the first article, then every
// further part fetched with BODY, in part order. The base64 decoder also follows MIME
// boundaries into further attachments of the same article, each into a file of its own. A yEnc
// part is written where its "=ypart" range puts it in the file, and the post is kept only when
// every part's size and CRC-32, and the whole file's, are as announced.
//
// Runs on the worker thread that owns the connection and the slot.
#pragma once

#include <cstdint>

class BufferSocket;

namespace gw {

class OutputFile;
class SignatureClaims;
struct DownloadContext;
struct WorkerSlot;

enum class Decoder { kUuencode, kBase64, kYenc };

// onProgress is called on every line whose count is a multiple of this.
inline constexpr uint32_t kProgressEveryLines = 10;

// Creates the output file and decodes all parts of the slot's post into it. 0 when the post is
// done and the connection can be reused; below 0 on failure (already reported), after which the
// incomplete file is gone and its signatures given back. Ends with the end-of-post notice
// through onFile, which says whether every file of the post was completed. The rest of the
// first article is read from `firstArticle`: the connection, or another server's when the
// post's server had lost it.
int TransferPost(BufferSocket& connection, BufferSocket& firstArticle, WorkerSlot& slot,
                 Decoder decoder, const DownloadContext& context);

// Gives a fully written file its final name and keeps its signatures; false (code 6 reported,
// the file removed) when that fails.
bool CompleteFile(OutputFile& file, SignatureClaims& claims, const DownloadContext& context);

}  // namespace gw
