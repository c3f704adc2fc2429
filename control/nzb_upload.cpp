/*
 * Checks an uploaded NZB before it is stored. The raw size is checked first, then the content is
 * gunzipped when it starts with the gzip magic bytes, and then ReadNzb must parse it and find at
 * least one file. The client's name is reduced to a bare ".nzb" name and used as the prefix of
 * errors.
 */
#include "control/nzb_upload.h"

#include <zlib.h>

#include <array>

#include "nzb/nzb_reader.h"

namespace gw::control {
namespace {

constexpr std::size_t kMaxNameLength = 200;

std::string SizeLimitText(std::uint64_t maxBytes) {
    // A whole number of MiB reads as "64 MB"; any other limit, such as 1000, reads as "1000
    // bytes".
    if (maxBytes % (1024 * 1024) == 0) return std::to_string(maxBytes / (1024 * 1024)) + " MB";
    return std::to_string(maxBytes) + " bytes";
}

bool Gzipped(const std::string& content) {
    return content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0x1f &&
           static_cast<unsigned char>(content[1]) == 0x8b;
}

// The unpacked bytes, at most maxBytes of them: a small bomb cannot fill the memory.
Expected<std::string, std::string> Gunzip(const std::string& packed, std::uint64_t maxBytes) {
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer rather than a raw zlib
    // stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return Failure(std::string("zlib failed"));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    std::array<char, 64 * 1024> chunk{};
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk.data(), chunk.size() - stream.avail_out);
        // Forces the loop to end once the limit is passed; the check below reports this as the
        // size error before the damage check runs.
        if (out.size() > maxBytes) result = Z_MEM_ERROR;
    }
    inflateEnd(&stream);
    if (out.size() > maxBytes) {
        return Failure("the unpacked upload is larger than " + SizeLimitText(maxBytes));
    }
    // Input that ends before the gzip trailer leaves inflate with a result other than Z_STREAM_END
    // and counts as damaged.
    if (result != Z_STREAM_END) return Failure(std::string("the gzip data is damaged"));
    return out;
}

// The last part of the client's name, with what could steer a path or a terminal taken out.
std::string BareName(const std::string& given) {
    const std::size_t slash = given.find_last_of("/\\");
    std::string name;
    for (char c : given.substr(slash == std::string::npos ? 0 : slash + 1)) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
    }
    // Leading dots and spaces are removed, so "..hidden" becomes "hidden" and no name starts with
    // a dot.
    name.erase(0, name.find_first_not_of(". "));
    const std::size_t extension = NzbExtensionLength(name);
    name.resize(name.size() - extension);
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
    // A name emptied by these steps, such as "///" or ". .", becomes "upload.nzb".
    if (name.empty()) name = "upload";
    return name + ".nzb";
}

}  // namespace

Expected<CheckedNzb, std::string> CheckNzbUpload(const Upload& upload, std::uint64_t maxBytes) {
    // The packed size is bounded by the same limit as the unpacked one.
    if (upload.content.size() > maxBytes) {
        return Failure("the upload is larger than " + SizeLimitText(maxBytes));
    }
    CheckedNzb checked{BareName(upload.fileName), upload.content};
    if (Gzipped(upload.content)) {
        Expected<std::string, std::string> unpacked = Gunzip(upload.content, maxBytes);
        if (!unpacked) return Failure(checked.fileName + ": " + unpacked.error());
        checked.document = std::move(*unpacked);
    }
    const NzbResult read = ReadNzb(checked.document, checked.fileName);
    if (!read) return Failure(read.error().text);
    if (read->files.empty()) return Failure(checked.fileName + ": lists no file");
    return checked;
}

}  // namespace gw::control
