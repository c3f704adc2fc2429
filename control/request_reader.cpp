/*
 * Turns one libmicrohttpd request into an ApiRequest and the caller's credentials. The constructor
 * reads the method, path, query, address, API key, session cookie and CSRF header. The body then
 * arrives through Feed, is counted against maxBody and, when it is a form, goes to libmicrohttpd's
 * post processor, whose OnField callback gathers fields in AddPiece. Finish reports whether the
 * form was complete.
 */
#include "control/request_reader.h"

#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace gw::control {
namespace {

constexpr std::size_t kFormBufferBytes = 16 * 1024;

std::uint32_t ClientAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    // IPv6 and unknown addresses become 0; an IPv4 address stays in network byte order.
    if (!info || !info->client_addr || info->client_addr->sa_family != AF_INET) return 0;
    return reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr.s_addr;
}

std::string Value(MHD_Connection* connection, MHD_ValueKind kind, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, kind, name);
    return value ? value : "";
}

MHD_Result AddArgument(void* query, MHD_ValueKind, const char* key, const char* value) {
    // emplace keeps the first value when a query argument repeats.
    static_cast<std::map<std::string, std::string>*>(query)->emplace(key, value ? value : "");
    return MHD_YES;
}

// A length too large for 64 bits counts as over the bound; a missing header parses as nothing and
// does not count as over.
bool LengthOver(const std::string& declared, std::uint64_t bound) {
    std::uint64_t length = 0;
    auto [end, error] = std::from_chars(declared.data(), declared.data() + declared.size(), length);
    // An unreadable length is left to libmicrohttpd, which refuses it.
    return error == std::errc::result_out_of_range || (error == std::errc() && length > bound);
}

}  // namespace

RequestReader::RequestReader(MHD_Connection* connection, const char* method, const char* url,
                             std::uint64_t maxBody)
    : maxBody_(maxBody) {
    request_.method = method;
    request_.path = url;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &AddArgument, &request_.query);
    caller_.address = ClientAddress(connection);
    if (const char* key = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Api-Key"))
        caller_.apiKey = key;
    caller_.sessionId = Value(connection, MHD_COOKIE_KIND, kSessionCookie);
    caller_.csrfToken = Value(connection, MHD_HEADER_KIND, "X-CSRF-Token");
    declaredTooMuch_ =
        LengthOver(Value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH), maxBody);
    // Null unless the body is a url-encoded or multipart form; other bodies are counted only.
    form_ = MHD_create_post_processor(connection, kFormBufferBytes, &OnField, this);
}

RequestReader::~RequestReader() {
    if (form_) MHD_destroy_post_processor(form_);
}

bool RequestReader::Feed(const char* data, std::size_t size) {
    bodyBytes_ += size;
    // Bytes are counted before parsing, so a body longer than maxBody is refused even when
    // Content-Length was smaller or absent.
    if (bodyBytes_ > maxBody_) return false;
    return !form_ || MHD_post_process(form_, data, size) == MHD_YES;
}

bool RequestReader::Finish() {
    if (!form_) return true;
    const bool complete = MHD_destroy_post_processor(form_) == MHD_YES;
    // Set to null so the destructor does not destroy the processor a second time.
    form_ = nullptr;
    return complete;
}

MHD_Result RequestReader::OnField(void* reader, MHD_ValueKind, const char* key,
                                  const char* fileName, const char*, const char*, const char* data,
                                  std::uint64_t offset, std::size_t size) {
    static_cast<RequestReader*>(reader)->AddPiece(key, fileName, data, offset, size);
    return MHD_YES;
}

void RequestReader::AddPiece(const char* key, const char* fileName, const char* data,
                             std::uint64_t offset, std::size_t size) {
    // A value comes in pieces; one at offset 0 starts the next value unless the value being
    // gathered has the same field and nothing yet.
    if (!key) return;
    if (offset == 0 && (pieceStarted_ || pieceField_ != key)) {
        pieceField_ = key;
        pieceStarted_ = false;
        if (fileName) {
            request_.uploads.push_back({key, fileName, {}});
            pieceTarget_ = &request_.uploads.back().content;
        } else {
            // For a duplicate field name emplace fails and the target becomes null, so the field
            // keeps its first value and later pieces are dropped; each file part, by contrast,
            // becomes its own upload.
            auto [field, added] = request_.form.emplace(key, std::string());
            pieceTarget_ = added ? &field->second : nullptr;
        }
    }
    // An empty piece leaves pieceStarted_ false, so a following piece at offset 0 for the same
    // field still fills the same value.
    if (size == 0) return;
    pieceStarted_ = true;
    if (pieceTarget_) pieceTarget_->append(data, size);
}

}  // namespace gw::control
