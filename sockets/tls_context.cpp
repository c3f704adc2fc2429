#include "sockets/tls_context.h"

#include <cstddef>
#include <map>

#include "platform/thread_annotations.h"
#include "sockets/tls.h"

namespace wirelib {
namespace {

constexpr std::size_t kReceiveBytes = 64 * 1024;

struct ContextCache {
    gw::Mutex mutex;
    std::map<std::string, SSL_CTX*> by_ca_file GUARDED_BY(mutex);
};

// Sessions may still be ending on other threads when the process exits, so it is never
// destroyed.
ContextCache& Cache() {
    static ContextCache* const cache = new ContextCache;
    return *cache;
}

SSL_CTX* MakeContext(const std::string& ca_file) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr)
        throw TlsSession::Fail(TlsFailure::kSetup, "cannot set up a TLS session");
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Reads take whatever has arrived, not one record header and body at a time, and up to
    // several records per receive.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, kReceiveBytes);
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

SSL_CTX* SharedClientContext(const std::string& ca_file) {
    ContextCache& cache = Cache();
    gw::MutexLock lock(cache.mutex);
    SSL_CTX*& context = cache.by_ca_file[ca_file];
    if (context == nullptr) context = MakeContext(ca_file);
    return context;
}

}  // namespace wirelib
