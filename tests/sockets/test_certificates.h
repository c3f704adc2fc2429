// Throw-away certificates for the TLS tests, made with OpenSSL's API: a test CA, and server
// certificates signed by it (or self-signed) for chosen host names and validity, written as PEM
// files into a directory the test owns.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gw::test {

struct CertificateFiles {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path key;          // PEM, unencrypted
};

class TestCa {
  public:
    // A CA certificate named `name`, written to dir/<name>.pem and dir/<name>.key.
    TestCa(const std::filesystem::path& dir, const std::string& name);
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::filesystem::path& certificate() const { return files_.certificate; }

    // A server certificate for `host_names` (DNS names, or dotted addresses), valid from
    // `valid_from_days` to `valid_to_days` days from now, signed by this CA.
    CertificateFiles Issue(const std::string& file_name, const std::vector<std::string>& host_names,
                           int valid_from_days = -1, int valid_to_days = 30) const;

  private:
    std::filesystem::path dir_;
    CertificateFiles files_;
    void* key_ = nullptr;          // EVP_PKEY
    void* certificate_ = nullptr;  // X509
};

// A self-signed server certificate for `host_names`.
CertificateFiles SelfSigned(const std::filesystem::path& dir, const std::string& file_name,
                            const std::vector<std::string>& host_names);

// The SHA-256 of the certificate in a PEM file as `openssl x509 -noout -fingerprint -sha256`
// prints it ("3F:A1:..."); empty when the file holds none.
std::string ColonFingerprint(const std::filesystem::path& certificate);

}  // namespace gw::test
