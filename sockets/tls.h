// wirelib TLS: a client session started on a connected socket from its first byte. From then
// on the socket's read and write (and so BufferSocket's line input, push-back and formatted
// output) carry plain text through the session; the NNTP code above does not change.
//
// The server's certificate is always verified: against the system's trust store (or a CA file
// given for tests) and against the host name. A server with a self-signed certificate, or one
// from a CA the store does not know, is reached only by pinning that one certificate's SHA-256
// fingerprint. There is no switch that turns verification off. The trusted certificates are
// loaded once per context cache (per CA file): a change to them is seen by a new cache, or
// after a restart for the process-wide one.
//
// Given the port, a session is kept in the context cache and the next connection with the same
// host, port, CA file and pin resumes it where the server agrees, skipping the full handshake.
// Only a session whose certificate passed those same checks is resumed.
//
// Ownership: the socket owns its session; it moves with the handle when the socket object is
// moved or copied, and ends when the socket is closed. Threads: like the socket, one thread at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sockets/sockets.h"

namespace wirelib {
class TlsContextCache;  // sockets/tls_context.h
}

struct TlsOptions {
    std::string host;     // name or dotted address the certificate must be for (also sent as SNI)
    std::string ca_file;  // PEM file of trusted CA certificates; empty: the system's trust store
    // Optional: SHA-256 of one server certificate (DER), 64 hex digits, ":" between bytes
    // allowed. That certificate is accepted without a known issuer; its dates and host name
    // are still checked.
    std::string pinned_sha256;
    uint16_t port = 0;  // the port dialled; 0: no session is kept or resumed
};

enum class TlsFailure {
    kSetup,          // bad options: no host, an unreadable CA file, a malformed fingerprint
    kHandshake,      // the TLS exchange itself failed (not TLS, no common protocol, cut)
    kExpired,        // the certificate has expired
    kNotYetValid,    // the certificate is not valid yet
    kWrongHost,      // the certificate is for another host name
    kUnknownIssuer,  // no trusted issuer, and not the pinned certificate
    kUntrusted,      // any other verification failure
};

class TlsSession {
  public:
    // Why a session could not be started; text() names the reason for the user (and, for a
    // certificate for another host, the names it holds).
    class Fail {
      public:
        Fail(TlsFailure reason, std::string text, std::string fingerprint = {})
            : reason_(reason), text_(std::move(text)), fingerprint_(std::move(fingerprint)) {}
        TlsFailure reason() const { return reason_; }
        const std::string& text() const { return text_; }
        // SHA-256 of the refused certificate as 64 lower-case hex digits (what pinned_sha256
        // takes); empty when the refusal is not about the server's certificate.
        const std::string& fingerprint() const { return fingerprint_; }

      private:
        TlsFailure reason_;
        std::string text_;
        std::string fingerprint_;
    };

    // Runs the TLS handshake on the connected `socket` and hands it the session, made from the
    // context `contexts` holds for options.ca_file. Throws Fail; the socket is then unchanged
    // (its connection is of no further use).
    static void Start(Socket& socket, const TlsOptions& options,
                      wirelib::TlsContextCache& contexts);
    // The same with the process-wide contexts.
    static void Start(Socket& socket, const TlsOptions& options);

    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Called by Socket. Read returns the count of plain bytes, 0 once the server closed the
    // session properly; anything else (a cut, a time-out of the socket) throws
    // Socket::ReadFail, as a failed plain read does. Write sends the whole block or throws
    // Socket::WriteFail.
    int Read(char* buf, int len);
    int Write(const char* buf, int len);
    bool Pending() const;  // received bytes not yet read, perhaps only part of a record

    // Whether the socket's session resumed a kept one (false for a plain socket).
    static bool Resumed(const Socket& socket);

    // SHA-256 fingerprint of the first certificate in a PEM file, as 64 lower-case hex digits
    // (empty when the file holds none): what TlsOptions::pinned_sha256 takes.
    static std::string Fingerprint(const std::string& pem_file);

  private:
    struct State;
    explicit TlsSession(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};
