// TLS session resumption on the client's side (internal to wirelib): sessions the servers issue
// are kept, and the next connection with the same key offers one, so that it skips the full
// handshake. A resumed session skips the certificate checks too, so the key holds everything
// those checks depend on: a session is only ever offered where it would pass them again.
#pragma once

#include <openssl/ssl.h>

#include <compare>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/thread_annotations.h"
#include "sockets/tls_verify.h"

namespace wirelib {

struct TlsSessionKey {
    std::string host;  // as dialled: the SNI and the name the certificate was verified for
    uint16_t port = 0;
    std::string ca_file;
    std::optional<Sha256> pin;

    auto operator<=>(const TlsSessionKey&) const = default;
};

// The kept sessions, a few per key, newest last. Owned by a TlsContextCache and freed with it.
// Any thread may use it.
class TlsSessionStore {
  public:
    // Sessions kept per key; older ones give way. TLS 1.3 servers send two tickets per
    // handshake, and a few workers connect to one server at once.
    static constexpr std::size_t kMaxPerKey = 4;

    TlsSessionStore() = default;
    ~TlsSessionStore();
    TlsSessionStore(const TlsSessionStore&) = delete;
    TlsSessionStore& operator=(const TlsSessionStore&) = delete;

    // Takes in `session` (the store owns it from now on) unless it cannot be resumed.
    void Keep(const TlsSessionKey& key, SSL_SESSION* session);
    // Takes out the newest session for `key` that is still fit for use (the caller owns it), or
    // null; expired sessions, and those a TLS error spoilt, are freed on the way.
    SSL_SESSION* Take(const TlsSessionKey& key);
    // Frees every session for `key`.
    void Drop(const TlsSessionKey& key);

  private:
    gw::Mutex mutex_;
    std::map<TlsSessionKey, std::deque<SSL_SESSION*>> by_key_ GUARDED_BY(mutex_);
};

// Makes clients of `context` hand every session a server issues to the Resumption of their
// connection (TLS 1.3 tickets come after the handshake, with the first reads), and keep none in
// OpenSSL's own cache.
void ReportIssuedSessions(SSL_CTX* context);

// One connection's part: offers a kept session before the handshake, and keeps what the server
// issues for later connections. It must outlive the connection's SSL. Tickets that arrive after
// the store has gone are let go.
class Resumption {
  public:
    Resumption(std::weak_ptr<TlsSessionStore> store, TlsSessionKey key);

    // Before the handshake: attaches itself to `ssl` and sets a kept session, if there is one.
    void Offer(SSL* ssl);
    // After the handshake: a resumed TLS 1.2 session may be resumed again, so it goes back; a
    // failed handshake drops the key's sessions, whatever changed at the server.
    void Handshaken(SSL* ssl, bool succeeded);
    // When the connection ends: OpenSSL spoils the session of a connection closed without TLS's
    // closing alert, yet every connection here ends that way when the program drops it. A TLS
    // error has already spoilt it where that is due.
    void Ended(SSL* ssl);

  private:
    static int KeepIssued(SSL* ssl, SSL_SESSION* session);
    friend void ReportIssuedSessions(SSL_CTX* context);

    std::weak_ptr<TlsSessionStore> store_;
    TlsSessionKey key_;
};

}  // namespace wirelib
