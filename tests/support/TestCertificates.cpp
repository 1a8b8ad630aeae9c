// Makes the test CA and server certificates with OpenSSL's X509 API.
#include "support/TestCertificates.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "palvero/BuildConfig.hpp"

namespace palvero::test {
namespace {

// Builds a throwaway certificate authority and a server certificate signed by it, keeps both as
// PEM text and writes them to a temporary folder that lives as long as the set. Each certificate
// starts from a shared template; the caller then sets the issuer, adds extensions and signs, in
// that order. OpenSSL failures that are checked end here, where the oldest queued error becomes
// the exception text. One lazily made set for the default host names is shared by the whole
// process.
[[noreturn]] void fail(const std::string& what) {
    char buffer[256] = {0};
    ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
    throw std::runtime_error("test certificates: " + what + ": " + buffer);
}

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) fail("EC key generation");
    return key;
}

// The issuer is needed because some extensions derive their value from it; for a self-signed
// certificate, pass the same certificate twice.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) fail("extension " + value);
    const int ok = X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is freed whether or not adding worked.
    X509_EXTENSION_free(ext);
    if (!ok) fail("adding extension " + value);
}

// Returns an unsigned certificate without issuer or extensions; the caller must supply these
// before using it.
CertPtr makeCertificate(EVP_PKEY* key, const std::string& commonName) {
    CertPtr cert(X509_new());
    if (!cert) fail("X509_new");
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    // A random serial keeps two CAs made in one run from looking like the same issuer.
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) fail("serial");
    // With the top bit clear, the serial encodes as a positive integer in at most 16 bytes,
    // without a leading zero byte.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // Writes into the serial object the certificate already owns, so only bn needs freeing.
    if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()))) fail("serial");
    BN_free(bn);
    // Valid from an hour ago, so that clock skew between processes does not matter, for a month.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    // This name belongs to the certificate: the entries below edit it in place, and it must not be
    // freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Palvero Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    if (X509_set_pubkey(cert.get(), key) != 1) fail("set public key");
    return cert;
}

std::string certPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) fail("writing certificate");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The data pointer refers to the BIO's own buffer, so the text is copied out before the BIO is
    // freed.
    return std::string(data, static_cast<std::size_t>(size));
}

std::string keyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase: the key is written unencrypted and loads without a prompt.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("writing key");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("test certificates: cannot write " + path);
}

}  // namespace

CertificateSet::~CertificateSet() {
    // The folder name is still empty when make() failed before creating it. The error_code
    // overload keeps a failed removal from throwing out of the destructor.
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::shared_ptr<const CertificateSet> CertificateSet::make(std::vector<std::string> dnsNames,
                                                           std::vector<std::string> ipAddresses,
                                                           const std::string& caName) {
    std::shared_ptr<CertificateSet> set(new CertificateSet());
    set->dnsNames_ = std::move(dnsNames);
    set->ipAddresses_ = std::move(ipAddresses);

    KeyPtr caKey = makeKey();
    CertPtr ca = makeCertificate(caKey.get(), caName);
    // The authority is self-signed, so its issuer is its own subject.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be present before the server certificate is built, whose authority key identifier is
    // copied from it.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Signing comes last, because the signature covers the issuer and all extensions.
    if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) fail("signing CA");

    KeyPtr serverKey = makeKey();
    const std::string commonName = set->dnsNames_.empty() ? "localhost" : set->dnsNames_.front();
    CertPtr server = makeCertificate(serverKey.get(), commonName);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    std::string san;
    for (const auto& dns : set->dnsNames_) san += (san.empty() ? "" : ",") + std::string("DNS:") + dns;
    for (const auto& ip : set->ipAddresses_) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    if (!san.empty()) addExtension(server.get(), ca.get(), NID_subject_alt_name, san);
    if (X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) fail("signing server certificate");

    set->caCertPem_ = certPem(ca.get());
    set->serverCertPem_ = certPem(server.get());
    set->serverKeyPem_ = keyPem(serverKey.get());

    std::string pattern = (std::filesystem::temp_directory_path() / "palvero-certs-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("test certificates: cannot make a temporary folder");
    // Set before the files are written: if a write throws, the destructor still removes the
    // folder.
    set->folder_ = pattern;
    set->caCertFile_ = set->folder_ + "/ca.pem";
    set->serverCertFile_ = set->folder_ + "/server.pem";
    set->serverKeyFile_ = set->folder_ + "/server-key.pem";
    writeFile(set->caCertFile_, set->caCertPem_);
    writeFile(set->serverCertFile_, set->serverCertPem_);
    writeFile(set->serverKeyFile_, set->serverKeyPem_);
    std::filesystem::permissions(set->serverKeyFile_,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return set;
}

// A wildcard covers a single label, so "*." plus the domain does not match hosts below "api-eu";
// each deeper level gets its own entry. The result has 23 names: localhost, and 11 for each of the
// two domains.
std::vector<std::string> defaultTestHostNames() {
    std::vector<std::string> names{"localhost"};
    for (const std::string domain : {build::kProductionDomain, build::kDevelopmentDomain}) {
        names.push_back(domain);
        names.push_back("*." + domain);
        names.push_back("*.chat." + domain);  // the chat host's online-members URL: <app id>.chat.<domain>
        for (const char* region : {"eu", "us", "in", "test"}) {
            names.push_back(std::string("*.api-") + region + "." + domain);
            names.push_back(std::string("*.apiclient-") + region + "." + domain);
        }
    }
    return names;
}

// Concurrent first callers wait for one creation. If it throws, the flag stays unset and the next
// call tries again. The reference stays valid until static destruction, which also removes the
// folder.
const CertificateSet& testCertificates() {
    static std::once_flag once;
    static std::shared_ptr<const CertificateSet> shared;
    std::call_once(once, [] { shared = CertificateSet::make(defaultTestHostNames()); });
    return *shared;
}

}  // namespace palvero::test
