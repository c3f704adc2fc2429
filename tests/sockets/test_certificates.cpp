/*
 * Makes certificates with OpenSSL for the tests. NewKey makes P-256 keys. MakeCertificate builds
 * and signs an X.509 v3 certificate with basic constraints and, when host names are given, subject
 * alternative names; WritePem writes it and its key as a PEM pair. TestCa keeps its key and
 * certificate for its lifetime to sign what Issue makes, while Issue and SelfSigned free their
 * certificate and key once they are written. ColonFingerprint reads a PEM file back and prints its
 * SHA-256 digest as colon-separated hex. Failed steps throw std::runtime_error through Check.
 */
#include "test_certificates.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace gw::test {
namespace {

constexpr long kSecondsPerDay = 24 * 60 * 60;

// Every failed OpenSSL step throws with the step's name, e.g. "test certificate: signing".
void Check(bool done, const char* what) {
    if (!done) throw std::runtime_error(std::string("test certificate: ") + what);
}

EVP_PKEY* NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Check(key != nullptr, "key generation");
    return key;
}

// Only dotted IPv4 strings count as addresses; anything else, IPv6 included, goes into the
// certificate as a DNS name.
bool IsAddress(const std::string& name) {
    in_addr address{};
    return inet_pton(AF_INET, name.c_str(), &address) == 1;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    // The context ties the extension to this subject and its signer; there is no configuration
    // database and no request.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1, "extension");
    // X509_add_ext stores its own copy, so the one made here is freed.
    X509_EXTENSION_free(extension);
}

// Signed by issuer (or by itself when issuer is null).
X509* MakeCertificate(const std::string& common_name, EVP_PKEY* key, X509* issuer,
                      EVP_PKEY* issuer_key, const std::vector<std::string>& host_names, bool is_ca,
                      int valid_from_days, int valid_to_days) {
    // A counter shared by every call, so each certificate made in the process gets a new serial:
    // 1, then 2, and so on.
    static long serial = 1;
    X509* certificate = X509_new();
    // The version field counts from zero, so 2 makes an X.509 v3 certificate, which the extensions
    // below need.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    // Days become seconds from now: -1 sets notBefore 86400 s back, and 30 sets notAfter 2592000 s
    // ahead.
    X509_gmtime_adj(X509_getm_notBefore(certificate), valid_from_days * kSecondsPerDay);
    X509_gmtime_adj(X509_getm_notAfter(certificate), valid_to_days * kSecondsPerDay);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    // Without an issuer the certificate names itself as its issuer and signs itself.
    X509* signer = issuer != nullptr ? issuer : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    AddExtension(certificate, signer, NID_basic_constraints,
                 is_ca ? "critical,CA:TRUE" : "CA:FALSE");
    std::string alt_names;
    for (const std::string& host : host_names)
        alt_names +=
            (alt_names.empty() ? "" : ",") + std::string(IsAddress(host) ? "IP:" : "DNS:") + host;
    if (!alt_names.empty()) AddExtension(certificate, signer, NID_subject_alt_name, alt_names);
    // Signed with the issuer's key when there is one, otherwise with the certificate's own key.
    Check(X509_sign(certificate, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0,
          "signing");
    return certificate;
}

CertificateFiles WritePem(const std::filesystem::path& dir, const std::string& file_name,
                          X509* certificate, EVP_PKEY* key) {
    // The pair is written as dir/<file_name>.pem and dir/<file_name>.key, overwriting files of the
    // same name.
    CertificateFiles files{dir / (file_name + ".pem"), dir / (file_name + ".key")};
    FILE* out = std::fopen(files.certificate.c_str(), "w");
    Check(out != nullptr && PEM_write_X509(out, certificate) == 1, "writing the certificate");
    std::fclose(out);
    out = std::fopen(files.key.c_str(), "w");
    Check(out != nullptr &&
              PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing the key");
    std::fclose(out);
    return files;
}

}  // namespace

TestCa::TestCa(const std::filesystem::path& dir, const std::string& name) : dir_(dir) {
    EVP_PKEY* key = NewKey();
    // The CA is valid from a day ago for thirty days, marked CA:TRUE as critical, and has no
    // alternative names.
    X509* certificate = MakeCertificate(name, key, nullptr, nullptr, {}, true, -1, 30);
    // Kept as untyped pointers and cast back in Issue and the destructor, which frees them.
    key_ = key;
    certificate_ = certificate;
    files_ = WritePem(dir, name, certificate, key);
}

TestCa::~TestCa() {
    X509_free(static_cast<X509*>(certificate_));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

CertificateFiles TestCa::Issue(const std::string& file_name,
                               const std::vector<std::string>& host_names, int valid_from_days,
                               int valid_to_days) const {
    EVP_PKEY* key = NewKey();
    // The common name is the first host name, or the file name when there are none.
    X509* certificate = MakeCertificate(
        host_names.empty() ? file_name : host_names.front(), key, static_cast<X509*>(certificate_),
        static_cast<EVP_PKEY*>(key_), host_names, false, valid_from_days, valid_to_days);
    CertificateFiles files = WritePem(dir_, file_name, certificate, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return files;
}

CertificateFiles SelfSigned(const std::filesystem::path& dir, const std::string& file_name,
                            const std::vector<std::string>& host_names) {
    EVP_PKEY* key = NewKey();
    // host_names must not be empty: its first entry is taken as the common name.
    X509* certificate =
        MakeCertificate(host_names.front(), key, nullptr, nullptr, host_names, false, -1, 30);
    CertificateFiles files = WritePem(dir, file_name, certificate, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return files;
}

std::string ColonFingerprint(const std::filesystem::path& certificate) {
    FILE* in = std::fopen(certificate.c_str(), "r");
    // A file that cannot be opened gives an empty string, as does one without a readable
    // certificate, because `made` stays false.
    if (in == nullptr) return {};
    X509* read = PEM_read_X509(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool made = read != nullptr && X509_digest(read, EVP_sha256(), digest, &size) == 1;
    X509_free(read);
    std::string text;
    for (unsigned int at = 0; made && at < size; ++at) {
        char byte[4];
        // Each digest byte becomes two upper-case hex digits, with a colon before all but the
        // first: bytes 3F and A1 give "3F:A1".
        std::snprintf(byte, sizeof byte, at == 0 ? "%02X" : ":%02X", digest[at]);
        text += byte;
    }
    return text;
}

}  // namespace gw::test
