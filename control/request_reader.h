// Gathers one request from libmicrohttpd into an ApiRequest and a Caller: the query's
// arguments, the url-encoded or multipart body (files into uploads), and the headers that say
// who asks. The body is bounded: a request that declares or sends more is refused before any
// of it is handed on.
//
// Used by the one thread that serves the request's connection.
#pragma once

#include <microhttpd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "control/api_request.h"
#include "control/control_router.h"

namespace gw::control {

class RequestReader {
  public:
    // At the request's first call, when its headers are in.
    RequestReader(MHD_Connection* connection, const char* method, const char* url,
                  std::uint64_t maxBody);
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    // Whether the declared length (Content-Length) is over the bound.
    bool DeclaresTooMuch() const { return declaredTooMuch_; }
    // The next piece of the body; false once the body is over the bound or malformed.
    bool Feed(const char* data, std::size_t size);
    // The body is complete; false when it did not parse.
    bool Finish();

    const ApiRequest& request() const { return request_; }
    const Caller& caller() const { return caller_; }

  private:
    static MHD_Result OnField(void* reader, MHD_ValueKind kind, const char* key,
                              const char* fileName, const char* contentType,
                              const char* transferEncoding, const char* data, std::uint64_t offset,
                              std::size_t size);
    void AddPiece(const char* key, const char* fileName, const char* data, std::uint64_t offset,
                  std::size_t size);

    ApiRequest request_;
    Caller caller_;
    std::uint64_t maxBody_;
    std::uint64_t bodyBytes_ = 0;
    bool declaredTooMuch_ = false;
    MHD_PostProcessor* form_ = nullptr;  // none for a body that is not a form
    // The value being gathered: its field and where its bytes go (none: a repeated field).
    std::string pieceField_;
    std::string* pieceTarget_ = nullptr;
    bool pieceStarted_ = false;
};

}  // namespace gw::control
