// The client contexts TLS sessions are made from: protocol floor, read buffering and the
// trusted certificates, one context per CA file, shared by every session that trusts that file.
#pragma once

#include <openssl/ssl.h>

#include <map>
#include <string>

#include "platform/thread_annotations.h"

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

  private:
    gw::Mutex mutex_;
    std::map<std::string, SSL_CTX*> by_ca_file_ GUARDED_BY(mutex_);
};

// The process-wide cache, for callers that hold no cache of their own.
TlsContextCache& SharedContexts();

}  // namespace wirelib
