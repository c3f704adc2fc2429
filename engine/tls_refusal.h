// The line that tells the user why a TLS server was refused and what to do about it. A refused
// certificate does not change between attempts, so the engine thread and the workers report a
// refusal once with this text (onError code kErrorTlsRefused) and give up on the connection;
// the group-list download shows it in its message.
#pragma once

#include <string>

#include "sockets/tls.h"

struct ServerEntry;

namespace gw {

// "Server news.example.net:563: TLS connection to news.example.net refused: the certificate's
// issuer is unknown (self-signed certificate). Its SHA-256 fingerprint is 3F:A1:...; ..." The
// server's host and port, TlsSession::Fail's reason, and the advice that fits it: for a
// certificate without a known issuer, its fingerprint and the TlsPin value that accepts it.
std::string TlsRefusalText(const ServerEntry& server, const TlsSession::Fail& refused);

}  // namespace gw
