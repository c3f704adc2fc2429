// The client context TLS sessions are made from (internal to wirelib): protocol floor, read
// buffering and the trusted certificates, shared by every session that trusts the same file.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace wirelib {

// The context for sessions that trust the certificates in `ca_file` (empty: the system's trust
// store). It is made on first use and kept for the life of the process, since loading the
// system's store costs tens of milliseconds that every connection would otherwise pay. A
// session made from it with SSL_new holds its own reference. Throws TlsSession::Fail (kSetup)
// when the context cannot be made or the file cannot be loaded; a later call tries again.
SSL_CTX* SharedClientContext(const std::string& ca_file);

}  // namespace wirelib
