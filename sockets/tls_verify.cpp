// Verification of the server's certificate: the trust store decides, except that one pinned
// certificate may stand without a trusted issuer. Dates and the host name are always checked.
#include "sockets/tls_verify.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <vector>

namespace wirelib {
namespace {

// The bits in one hex digit, used to shift nibbles in and out of a byte.
constexpr int kHexBits = 4;

// The -1 for a character that is not a hex digit is what makes ParsePin reject the text.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only IPv4 dotted text counts as an address here. Any other host, including IPv6 text, is treated
// as a name.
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

// The size check makes a digest of any length other than 32 bytes count as not pinned.
bool IsPinned(X509* certificate, const Sha256& pin) {
    Sha256 digest{};
    unsigned int size = 0;
    return certificate != nullptr &&
           X509_digest(certificate, EVP_sha256(), digest.data(), &size) == 1 &&
           size == kSha256Size && digest == pin;
}

// Called by OpenSSL for every problem it finds in the chain; 1 lets the handshake go on.
int VerifyCallback(int verified, X509_STORE_CTX* store) {
    // A 1 means OpenSSL found no problem at this step, so the result is passed through.
    if (verified == 1) return 1;
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    // This is the address of State::pin that ConfigureVerification stored as the SSL's app data.
    const auto* pin = static_cast<const std::optional<Sha256>*>(SSL_get_app_data(ssl));
    const bool pinned =
        pin != nullptr && pin->has_value() && IsPinned(X509_STORE_CTX_get0_cert(store), **pin);
    // The override needs both the pinned certificate and an issuer-only error. For a pinned
    // certificate, expiry or a host-name mismatch still returns 0 and stops the handshake.
    return pinned && IsIssuerError(X509_STORE_CTX_get_error(store)) ? 1 : 0;
}

TlsSession::Fail Refused(TlsFailure reason, const TlsOptions& options, const std::string& why,
                         const std::string& fingerprint = {}) {
    return TlsSession::Fail(reason, "TLS connection to " + options.host + " refused: " + why,
                            fingerprint);
}

// ASN.1 strings carry their length and need not end in a NUL, so the length is given explicitly.
std::string Text(const ASN1_STRING* text) {
    return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
            static_cast<std::size_t>(ASN1_STRING_length(text))};
}

// An address entry of 4 bytes is IPv4 and one of 16 bytes is IPv6. Any other length, or a failed
// conversion, shows as "?".
std::string AddressText(const ASN1_OCTET_STRING* address) {
    char text[INET6_ADDRSTRLEN] = "";
    const int length = ASN1_STRING_length(address);
    const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : AF_UNSPEC;
    if (family == AF_UNSPEC ||
        inet_ntop(family, ASN1_STRING_get0_data(address), text, sizeof text) == nullptr)
        return "?";
    return text;
}

// The host names and addresses the certificate is for; its subject's common name when it lists
// none.
std::vector<std::string> CertificateNames(X509* certificate) {
    std::vector<std::string> names;
    if (certificate == nullptr) return names;
    auto* alt_names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    // With no alternative-names extension, alt_names is null, sk_GENERAL_NAME_num returns -1 and
    // the loop does not run.
    for (int at = 0; at < sk_GENERAL_NAME_num(alt_names); ++at) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alt_names, at);
        if (name->type == GEN_DNS) names.push_back(Text(name->d.dNSName));
        if (name->type == GEN_IPADD) names.push_back(AddressText(name->d.iPAddress));
    }
    GENERAL_NAMES_free(alt_names);
    const X509_NAME* subject = X509_get_subject_name(certificate);
    // The common name is used only when no DNS or IP entry was found.
    const int common = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (names.empty() && common >= 0)
        names.push_back(Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, common))));
    return names;
}

// "news.example.net, 192.0.2.1": the first few names, and how many more there are.
std::string ListedNames(const std::vector<std::string>& names) {
    // For example, with 10 names the first 8 are joined and " and 2 more" is added.
    constexpr std::size_t kShownNames = 8;
    constexpr std::size_t kShownLength = 256;
    std::string listed;
    for (std::size_t at = 0; at < names.size() && at < kShownNames; ++at)
        listed += (at == 0 ? "" : ", ") + names[at];
    // The text is cut to 256 characters before the count is added, so the count of hidden names is
    // never cut off.
    if (listed.size() > kShownLength) listed = listed.substr(0, kShownLength) + "...";
    if (names.size() > kShownNames)
        listed += " and " + std::to_string(names.size() - kShownNames) + " more";
    return listed.empty() ? "no name" : listed;
}

// The server's own certificate after a failed handshake; null when it sent none. On the
// client's side the chain it sent starts with it.
X509* ServerCertificate(SSL* ssl) {
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    // A server that sent no chain gives a null stack. sk_X509_num then returns -1, and the result
    // is null. The certificate stays owned by the SSL and must not be freed.
    return sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr;
}

std::string OpenSslError() {
    // This is the most recent queued error. Since Start cleared the queue first, 0 means OpenSSL
    // recorded nothing, for example when the peer just closed.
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
        // Colons are skipped wherever they stand, so "ab:cd:…" and "abcd…" give the same pin.
        if (c == ':') continue;
        const int value = HexValue(c);
        // A 65th digit is refused before it is stored, so the index digits / 2 never reaches 32.
        if (value < 0 || digits == 2 * kSha256Size)
            throw TlsSession::Fail(TlsFailure::kSetup,
                                   "pinned fingerprint is not a SHA-256 in hex: " + text);
        // For example, "a1" gives pin[0] = 0x0a after 'a', then (0x0a << 4) | 1 = 0xa1 after '1'.
        pin[digits / 2] = static_cast<unsigned char>((pin[digits / 2] << kHexBits) | value);
        ++digits;
    }
    // Fewer than 64 digits would leave trailing zero bytes, so the text is rejected.
    if (digits != 2 * kSha256Size)
        throw TlsSession::Fail(TlsFailure::kSetup,
                               "pinned fingerprint is not a SHA-256 in hex: " + text);
    return pin;
}

void ConfigureVerification(SSL* ssl, const TlsOptions& options, const std::optional<Sha256>* pin) {
    // The host is needed both for the name check and for SNI, so an empty host fails before
    // anything is set.
    if (options.host.empty())
        throw TlsSession::Fail(TlsFailure::kSetup, "TLS needs the server's host name");
    // With SSL_VERIFY_PEER, a 0 from the callback stops the handshake, and the verify result keeps
    // the error.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, VerifyCallback);
    // The app data slot takes a non-const pointer. The callback only reads through it.
    SSL_set_app_data(ssl, const_cast<std::optional<Sha256>*>(pin));
    bool named;
    // An IP literal is checked against the certificate's IP entries, and no SNI is sent, because
    // SNI carries host names only.
    if (IsDottedAddress(options.host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), options.host.c_str()) == 1;
    } else {
        // A name is set both for the certificate check and as the SNI name the server sees.
        named = SSL_set1_host(ssl, options.host.c_str()) == 1 &&
                SSL_set_tlsext_host_name(ssl, options.host.c_str()) == 1;
    }
    if (!named) throw TlsSession::Fail(TlsFailure::kSetup, "unusable host name " + options.host);
}

TlsSession::Fail HandshakeFailure(SSL* ssl, const TlsOptions& options, bool pinned) {
    // The result stays X509_V_OK when the handshake failed for a reason other than the
    // certificate.
    const long result = SSL_get_verify_result(ssl);
    const std::string detail = X509_verify_cert_error_string(result);
    X509* certificate = ServerCertificate(ssl);
    const std::string fingerprint = HexFingerprint(certificate);
    switch (result) {
        case X509_V_OK:
            // No fingerprint is attached here, because the certificate was not the cause.
            return Refused(TlsFailure::kHandshake, options,
                           "TLS handshake failed (" + OpenSslError() + ")");
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return Refused(TlsFailure::kExpired, options, "the certificate has expired",
                           fingerprint);
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return Refused(TlsFailure::kNotYetValid, options, "the certificate is not valid yet",
                           fingerprint);
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return Refused(TlsFailure::kWrongHost, options,
                           "the certificate is for another host name (it names " +
                               ListedNames(CertificateNames(certificate)) + ")",
                           fingerprint);
        default:
            break;
    }
    // With a pin set, reaching this branch means the override in VerifyCallback did not apply, so
    // the certificate was not the pinned one.
    if (IsIssuerError(static_cast<int>(result)))
        return Refused(TlsFailure::kUnknownIssuer, options,
                       pinned ? "the certificate is not the pinned one and its issuer is unknown"
                              : "the certificate's issuer is unknown (" + detail + ")",
                       fingerprint);
    return Refused(TlsFailure::kUntrusted, options, "certificate not trusted (" + detail + ")",
                   fingerprint);
}

// Gives the same 64-digit form that ParsePin accepts.
std::string HexFingerprint(X509* certificate) {
    Sha256 digest{};
    unsigned int size = 0;
    if (certificate == nullptr ||
        X509_digest(certificate, EVP_sha256(), digest.data(), &size) != 1 || size != kSha256Size)
        return {};
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        // The high nibble comes first, so the byte 0xa1 becomes "a1".
        text += kDigits[byte >> kHexBits];
        text += kDigits[byte & 0xf];
    }
    return text;
}

}  // namespace wirelib
