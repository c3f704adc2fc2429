// The client contexts TLS sessions are made from: protocol floor, read buffering and the
// trusted certificates, one context per CA file, shared by every session that trusts that file;
// and the sessions kept for resumption.
#pragma once

#include <openssl/ssl.h>

#include <map>
#include <memory>
#include <string>

#include "platform/thread_annotations.h"
#include "sockets/tls_resumption.h"

namespace wirelib {

// Contexts by CA file, made on first use and kept as long as the cache lives, since loading the
// system's store costs tens of milliseconds that every connection would otherwise pay. Whoever
// makes connections holds one for as long as it makes them and passes it to TlsSession::Start.
// A session made from a context holds its own reference, so it may outlive the cache. Any
// thread may use it.
class TlsContextCache {
  public:
    TlsContextCache() = default;
    ~TlsContextCache();
    TlsContextCache(const TlsContextCache&) = delete;
    TlsContextCache& operator=(const TlsContextCache&) = delete;

    // The context for sessions that trust the certificates in `ca_file` (empty: the system's
    // trust store). Throws TlsSession::Fail (kSetup) when the context cannot be made or the
    // file cannot be loaded; a later call tries again.
    SSL_CTX* ClientContext(const std::string& ca_file);

    // The sessions kept for resumption by connections made with this cache; freed with it.
    std::weak_ptr<TlsSessionStore> Sessions() const { return sessions_; }

  private:
    gw::Mutex mutex_;
    std::map<std::string, SSL_CTX*> by_ca_file_ GUARDED_BY(mutex_);
    const std::shared_ptr<TlsSessionStore> sessions_ = std::make_shared<TlsSessionStore>();
};

// The process-wide cache, for callers that hold no cache of their own.
TlsContextCache& SharedContexts();

}  // namespace wirelib
