// Verification of the server's certificate: the trust store decides, except that one pinned
// certificate may stand without a trusted issuer. Dates and the host name are always checked.
#include "sockets/tls_verify.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace wirelib {
namespace {

constexpr int kHexBits = 4;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDottedAddress(const std::string& host) {
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// Errors that only say the issuer is not trusted: what a pinned certificate may override.
bool IsIssuerError(int error) {
    switch (error) {
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return true;
        default:
            return false;
    }
}

bool IsPinned(X509* certificate, const Sha256& pin) {
    Sha256 digest{};
    unsigned int size = 0;
    return certificate != nullptr &&
           X509_digest(certificate, EVP_sha256(), digest.data(), &size) == 1 &&
           size == kSha256Size && digest == pin;
}

// Called by OpenSSL for every problem it finds in the chain; 1 lets the handshake go on.
int VerifyCallback(int verified, X509_STORE_CTX* store) {
    if (verified == 1) return 1;
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const auto* pin = static_cast<const std::optional<Sha256>*>(SSL_get_app_data(ssl));
    const bool pinned =
        pin != nullptr && pin->has_value() && IsPinned(X509_STORE_CTX_get0_cert(store), **pin);
    return pinned && IsIssuerError(X509_STORE_CTX_get_error(store)) ? 1 : 0;
}

TlsSession::Fail Refused(TlsFailure reason, const TlsOptions& options, const std::string& why) {
    return TlsSession::Fail(reason, "TLS connection to " + options.host + " refused: " + why);
}

std::string OpenSslError() {
    const unsigned long error = ERR_peek_last_error();
    if (error == 0) return "the connection ended during the handshake";
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
}

}  // namespace

std::optional<Sha256> ParsePin(const std::string& text) {
    if (text.empty()) return {};
    Sha256 pin{};
    std::size_t digits = 0;
    for (char c : text) {
        if (c == ':') continue;
        const int value = HexValue(c);
        if (value < 0 || digits == 2 * kSha256Size)
            throw TlsSession::Fail(TlsFailure::kSetup,
                                   "pinned fingerprint is not a SHA-256 in hex: " + text);
        pin[digits / 2] = static_cast<unsigned char>((pin[digits / 2] << kHexBits) | value);
        ++digits;
    }
    if (digits != 2 * kSha256Size)
        throw TlsSession::Fail(TlsFailure::kSetup,
                               "pinned fingerprint is not a SHA-256 in hex: " + text);
    return pin;
}

void ConfigureVerification(SSL* ssl, const TlsOptions& options, const std::optional<Sha256>* pin) {
    if (options.host.empty())
        throw TlsSession::Fail(TlsFailure::kSetup, "TLS needs the server's host name");
    SSL_set_verify(ssl, SSL_VERIFY_PEER, VerifyCallback);
    SSL_set_app_data(ssl, const_cast<std::optional<Sha256>*>(pin));
    bool named;
    if (IsDottedAddress(options.host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), options.host.c_str()) == 1;
    } else {
        named = SSL_set1_host(ssl, options.host.c_str()) == 1 &&
                SSL_set_tlsext_host_name(ssl, options.host.c_str()) == 1;
    }
    if (!named) throw TlsSession::Fail(TlsFailure::kSetup, "unusable host name " + options.host);
}

TlsSession::Fail HandshakeFailure(SSL* ssl, const TlsOptions& options, bool pinned) {
    const long result = SSL_get_verify_result(ssl);
    const std::string detail = X509_verify_cert_error_string(result);
    switch (result) {
        case X509_V_OK:
            return Refused(TlsFailure::kHandshake, options,
                           "TLS handshake failed (" + OpenSslError() + ")");
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return Refused(TlsFailure::kExpired, options, "the certificate has expired");
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return Refused(TlsFailure::kNotYetValid, options, "the certificate is not valid yet");
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return Refused(TlsFailure::kWrongHost, options,
                           "the certificate is for another host name");
        default:
            break;
    }
    if (IsIssuerError(static_cast<int>(result)))
        return Refused(TlsFailure::kUnknownIssuer, options,
                       pinned ? "the certificate's issuer is unknown and it is not the pinned one"
                              : "the certificate's issuer is unknown (" + detail + ")");
    return Refused(TlsFailure::kUntrusted, options, "certificate not trusted (" + detail + ")");
}

}  // namespace wirelib
