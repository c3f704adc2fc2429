// Certificate checks of a TLS client session (internal to wirelib): the host name, the optional
// pinned certificate, and the failure a refused certificate is reported as.
#pragma once

#include <openssl/ssl.h>

#include <array>
#include <optional>
#include <string>

#include "sockets/tls.h"

namespace wirelib {

inline constexpr std::size_t kSha256Size = 32;
using Sha256 = std::array<unsigned char, kSha256Size>;

// The pinned fingerprint from its text; none for an empty text. Throws TlsSession::Fail for
// a text that is no SHA-256 in hex.
std::optional<Sha256> ParsePin(const std::string& text);

// Sets up `ssl` to verify the peer against its context's trusted certificates and options.host,
// accepting `*pin` without a trusted issuer. `pin` must outlive `ssl`. Throws TlsSession::Fail
// (kSetup).
void ConfigureVerification(SSL* ssl, const TlsOptions& options, const std::optional<Sha256>* pin);

// The failure to report after a handshake on `ssl` failed.
TlsSession::Fail HandshakeFailure(SSL* ssl, const TlsOptions& options, bool pinned);

// The certificate's SHA-256 as 64 lower-case hex digits; empty when it cannot be taken.
std::string HexFingerprint(X509* certificate);

}  // namespace wirelib
