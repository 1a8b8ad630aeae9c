// The test certificates must chain to their own CA only and cover exactly the names the tests use.
#include "support/TestCertificates.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "palvero/BuildConfig.hpp"

namespace palvero::test {
namespace {

// The result owns the certificate and frees it with X509_free. It is null when the text holds no
// readable PEM certificate, so callers have to pass a valid one.
std::unique_ptr<X509, decltype(&X509_free)> readCert(const std::string& pem) {
    // BIO_new_mem_buf reads the string's bytes in place without copying them, so pem has to
    // outlive the BIO.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    return {PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free};
}

// Trusts nothing but caPem: the store starts empty, so the answer does not depend on the roots
// installed on the machine.
bool verifies(const std::string& serverPem, const std::string& caPem) {
    auto server = readCert(serverPem);
    auto ca = readCert(caPem);
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    // The store takes a reference of its own to the CA, so ca and store each release theirs.
    X509_STORE_add_cert(store.get(), ca.get());
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        X509_STORE_CTX_free);
    // The null last argument passes no intermediate certificates, so the server certificate must
    // be issued directly by the CA in the store.
    X509_STORE_CTX_init(ctx.get(), store.get(), server.get(), nullptr);
    // With the purpose set, a certificate that chains correctly but may not be used by a TLS
    // server fails as well.
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    return X509_verify_cert(ctx.get()) == 1;
}

TEST(TestCertificates, ServerChainsToItsOwnCaOnly) {
    const auto& shared = testCertificates();
    EXPECT_TRUE(verifies(shared.serverCertPem(), shared.caCertPem()));
    // A second set has its own CA. Crossing the two sets in both directions shows that neither CA
    // vouches for the other's server.
    auto other = CertificateSet::make({"localhost"});
    EXPECT_FALSE(verifies(shared.serverCertPem(), other->caCertPem()));
    EXPECT_FALSE(verifies(other->serverCertPem(), shared.caCertPem()));
    EXPECT_TRUE(verifies(other->serverCertPem(), other->caCertPem()));
}

TEST(TestCertificates, CoversTheTestHostsAndNothingBroader) {
    auto cert = readCert(testCertificates().serverCertPem());
    const std::string prod = build::kProductionDomain;
    const std::string dev = build::kDevelopmentDomain;
    struct Case {
        std::string host;
        bool covered;
    } cases[] = {
        {"localhost", true},
        {"a.localhost", false},
        {"abc.api-eu." + prod, true},
        {"abc.apiclient-us." + dev, true},
        {"metrics-eu." + prod, true},
        {prod, true},
        {"x.y.api-eu.evil." + prod, false},
        {"abc.api-eu.example.com", false},
    };
    for (const auto& c : cases) {
        // X509_check_host returns 1 for a match, 0 for none and a negative value for an error, so
        // comparing with 1 counts an error as not covered.
        EXPECT_EQ(X509_check_host(cert.get(), c.host.c_str(), c.host.size(), 0, nullptr) == 1, c.covered)
            << c.host;
    }
    // Addresses are matched against the certificate's IP entries, not its DNS names, so they need
    // this separate call.
    EXPECT_EQ(X509_check_ip_asc(cert.get(), "127.0.0.1", 0), 1);
    EXPECT_NE(X509_check_ip_asc(cert.get(), "127.0.0.2", 0), 1);
}

TEST(TestCertificates, FilesHoldThePemTextsAndGoAwayWithTheSet) {
    std::string folder;
    {
        auto set = CertificateSet::make({"svc.test"}, {});
        for (auto [file, pem] : {std::pair{set->caCertFile(), set->caCertPem()},
                                 std::pair{set->serverCertFile(), set->serverCertPem()},
                                 std::pair{set->serverKeyFile(), set->serverKeyPem()}}) {
            std::ifstream in(file);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(content, pem) << file;
        }
        // The path is copied out because the set that knows it is destroyed at the end of this
        // block, and the check after the block still needs it.
        folder = std::filesystem::path(set->caCertFile()).parent_path().string();
        EXPECT_TRUE(std::filesystem::exists(folder));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace palvero::test
