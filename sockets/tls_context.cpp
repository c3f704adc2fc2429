#include "sockets/tls_context.h"

#include <cstddef>

#include "sockets/tls.h"

namespace wirelib {
namespace {

constexpr std::size_t kReceiveBytes = 64 * 1024;

SSL_CTX* MakeContext(const std::string& ca_file) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr)
        throw TlsSession::Fail(TlsFailure::kSetup, "cannot set up a TLS session");
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Reads take whatever has arrived, not one record header and body at a time, and up to
    // several records per receive.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, kReceiveBytes);
    ReportIssuedSessions(context);
    const bool trusted =
        ca_file.empty() ? SSL_CTX_set_default_verify_paths(context) == 1
                        : SSL_CTX_load_verify_locations(context, ca_file.c_str(), nullptr) == 1;
    if (!trusted) {
        SSL_CTX_free(context);
        throw TlsSession::Fail(TlsFailure::kSetup,
                               "cannot load the trusted certificates " + ca_file);
    }
    return context;
}

}  // namespace

TlsContextCache::~TlsContextCache() {
    gw::MutexLock lock(mutex_);
    for (auto& [ca_file, context] : by_ca_file_) SSL_CTX_free(context);
}

SSL_CTX* TlsContextCache::ClientContext(const std::string& ca_file) {
    gw::MutexLock lock(mutex_);
    SSL_CTX*& context = by_ca_file_[ca_file];
    if (context == nullptr) context = MakeContext(ca_file);
    return context;
}

TlsContextCache& SharedContexts() {
    // Destroyed at exit. Sessions made from it keep their contexts alive by their own
    // references, so they may still end afterwards; only a session started after main has
    // returned would miss it, and threads that may still connect then hold a cache of their own.
    static TlsContextCache contexts;
    return contexts;
}

}  // namespace wirelib
