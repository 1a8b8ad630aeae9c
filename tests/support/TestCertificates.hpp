// Certificates for the loopback test servers: a test CA and a server certificate signed by it, made
// at test time with OpenSSL and written as PEM files into a private temporary folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace palvero::test {

/// One CA and one server certificate (with its key) signed by that CA. The files live in a temporary
/// folder that is removed when the set is destroyed.
class CertificateSet {
  public:
    ~CertificateSet();
    CertificateSet(const CertificateSet&) = delete;
    CertificateSet& operator=(const CertificateSet&) = delete;

    /// The CA certificate (PEM), to be trusted by clients.
    const std::string& caCertPem() const { return caCertPem_; }
    /// The server certificate (PEM), signed by the CA.
    const std::string& serverCertPem() const { return serverCertPem_; }
    /// The server's private key (PEM, unencrypted PKCS#8).
    const std::string& serverKeyPem() const { return serverKeyPem_; }
    /// Paths of the same three PEM texts as files.
    const std::string& caCertFile() const { return caCertFile_; }
    const std::string& serverCertFile() const { return serverCertFile_; }
    const std::string& serverKeyFile() const { return serverKeyFile_; }
    /// The DNS names and IP addresses that the server certificate covers.
    const std::vector<std::string>& dnsNames() const { return dnsNames_; }
    const std::vector<std::string>& ipAddresses() const { return ipAddresses_; }

    /// Makes a fresh CA (named `caName`) and a server certificate for the given names. Throws
    /// std::runtime_error when OpenSSL or the file system fails.
    static std::shared_ptr<const CertificateSet> make(std::vector<std::string> dnsNames,
                                                      std::vector<std::string> ipAddresses = {"127.0.0.1"},
                                                      const std::string& caName = "Palvero Test CA");

  private:
    CertificateSet() = default;

    std::string caCertPem_;
    std::string serverCertPem_;
    std::string serverKeyPem_;
    std::string folder_;
    std::string caCertFile_;
    std::string serverCertFile_;
    std::string serverKeyFile_;
    std::vector<std::string> dnsNames_;
    std::vector<std::string> ipAddresses_;
};

/// The names the shared test certificate covers: "localhost", and on both service domains the
/// domain itself, "*.<domain>" and, for the regions "eu", "us", "in" and "test", the two-label
/// wildcards "*.api-<region>.<domain>" and "*.apiclient-<region>.<domain>" (OpenSSL lets a wildcard
/// cover one label only, so "*.<domain>" does not reach "app.api-eu.<domain>").
std::vector<std::string> defaultTestHostNames();

/// The shared set for the whole test program (made on first use, thread-safe), covering
/// `defaultTestHostNames()` and 127.0.0.1.
const CertificateSet& testCertificates();

}  // namespace palvero::test
