/*
 * Builds the refusal line from the server's host (cut to kMaxShownHostLength) and port, the
 * failure's own text, and advice picked by the failure reason. The advice for an unknown issuer
 * carries the certificate fingerprint, reformatted into colon-separated uppercase pairs.
 */
#include "engine/tls_refusal.h"

#include "engine/engine.h"
#include "engine/nntp_connection.h"
#include "platform/ascii_case.h"

namespace gw {
namespace {

// "3F:A1:...", as `openssl x509 -noout -fingerprint -sha256` prints it; TlsPin takes it so.
std::string ColonFingerprint(const std::string& hex) {
    std::string text;
    // Takes the hex two characters at a time, so "3fa1" becomes "3F:A1"; an odd last character is
    // dropped.
    for (size_t at = 0; at + 1 < hex.size(); at += 2) {
        if (!text.empty()) text += ':';
        text += UpperCased(hex.substr(at, 2));
    }
    return text;
}

std::string Advice(const ServerEntry& server, const TlsSession::Fail& refused) {
    switch (refused.reason()) {
        case TlsFailure::kUnknownIssuer: {
            // Without a fingerprint there is nothing to pin, so the line ends after the failure
            // text.
            if (refused.fingerprint().empty()) return {};
            const std::string fingerprint = ColonFingerprint(refused.fingerprint());
            return " Its SHA-256 fingerprint is " + fingerprint +
                   ". Check it with the server's operator first; if it matches, set TlsPin to " +
                   fingerprint + " to accept this certificate.";
        }
        case TlsFailure::kWrongHost:
            return " Set the server's address to a name the certificate holds.";
        case TlsFailure::kExpired:
            return " Check this computer's clock; otherwise the server's operator must renew "
                   "the certificate.";
        case TlsFailure::kNotYetValid:
            return " Check this computer's clock.";
        case TlsFailure::kHandshake:
            return " Check that the server speaks TLS on port " + std::to_string(server.port) + ".";
        default:
            return {};
    }
}

}  // namespace

std::string TlsRefusalText(const ServerEntry& server, const TlsSession::Fail& refused) {
    // The advice starts with a space or is empty, so the line ends either with the failure text
    // and its period alone or with the advice appended.
    return "Server " + server.host.substr(0, kMaxShownHostLength) + ":" +
           std::to_string(server.port) + ": " + refused.text() + "." + Advice(server, refused);
}

}  // namespace gw
