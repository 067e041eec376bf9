// The far end's certificate against the fingerprints of its description: the known answers of
// `openssl x509 -fingerprint`, where the lines may stand, and what is never trusted. And the
// identities of our own restarted transports.
#include "platform/webrtc/dtls_fingerprint.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <string>

#include "tests/platform/webrtc/test_certificate.h"

namespace vennari::webrtc::test {
namespace {

using Kind = FingerprintVerdict::Kind;

TEST(DtlsFingerprint, EachTrustedHashGivesOpensslsAnswer) {
    struct Case {
        const char* hash;
        const char* expected;
    };
    for (const auto& c :
         {Case{"sha-1", kTestSha1}, Case{"sha-224", kTestSha224}, Case{"sha-256", kTestSha256},
          Case{"SHA-384", kTestSha384}, Case{"sha-512", kTestSha512}}) {
        SCOPED_TRACE(c.hash);
        EXPECT_EQ(certificateFingerprint(kTestCertificate, c.hash), c.expected);
        EXPECT_EQ(checkFingerprint(kTestCertificate, {{c.hash, c.expected}}).kind, Kind::Match);
    }
    // RFC 8122 names them, but a collision is cheap: no fingerprint of theirs is trusted.
    for (const char* weak : {"md5", "md2"})
        EXPECT_EQ(certificateFingerprint(kTestCertificate, weak), std::nullopt) << weak;
}

TEST(DtlsFingerprint, VerdictsOverTheLinesOfADescription) {
    const std::string sha256 = kTestSha256;
    std::string lowerCase = sha256;
    for (auto& c : lowerCase)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string otherCertificate = sha256;
    otherCertificate.back() = otherCertificate.back() == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::vector<DtlsFingerprint> lines;
        Kind kind;
    };
    const std::vector<Case> cases{
        {"the certificate's own", {{"sha-256", sha256}}, Kind::Match},
        {"hex in lower case", {{"sha-256", lowerCase}}, Kind::Match},
        {"one of several, after an unknown hash",
         {{"sha-999", "AB:CD"}, {"sha-256", otherCertificate}, {"sha-1", kTestSha1}},
         Kind::Match},
        {"another certificate's", {{"sha-256", otherCertificate}}, Kind::Mismatch},
        {"the right value under another hash", {{"sha-512", sha256}}, Kind::Mismatch},
        {"not hex", {{"sha-256", "ZZ:ZZ:ZZ"}}, Kind::Mismatch},
        {"no value", {{"sha-256", ""}}, Kind::Mismatch},
        {"an unknown hash only", {{"sha-999", sha256}}, Kind::UnknownHash},
        {"a broken hash only", {{"md5", kTestMd5}}, Kind::UnknownHash},
        {"no line at all", {}, Kind::NoFingerprint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verdict = checkFingerprint(kTestCertificate, c.lines);
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_EQ(verdict.ok(), c.kind == Kind::Match);
        EXPECT_EQ(verdict.reason.empty(), c.kind == Kind::Match) << verdict.reason;
    }
    EXPECT_EQ(checkFingerprint("not a certificate", {{"sha-256", sha256}}).kind,
              Kind::BadCertificate);
    EXPECT_EQ(checkFingerprint("", {{"sha-256", sha256}}).kind, Kind::BadCertificate);
}

TEST(DtlsFingerprint, UnknownHashNamesReachTheReasonAsATokenOnly) {
    const auto verdict = checkFingerprint(kTestCertificate, {{"sha\"-9;<b>99", "AB"}});
    EXPECT_EQ(verdict.kind, Kind::UnknownHash);
    EXPECT_EQ(verdict.reason.find('"'), std::string::npos) << verdict.reason;
    EXPECT_NE(verdict.reason.find("(sha-9b99)"), std::string::npos) << verdict.reason;
}

TEST(DtlsFingerprint, LinesAreReadAtSessionAndMediaLevel) {
    const std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
        "a=fingerprint:sha-256 AA:BB\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
        "a=fingerprint:SHA-1  CC:DD \r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
        "a=fingerprint:sha-999\r\n";
    const auto lines = fingerprintsOf(sdp);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].hash, "sha-256");
    EXPECT_EQ(lines[0].value, "AA:BB");
    EXPECT_EQ(lines[1].hash, "SHA-1");
    EXPECT_EQ(lines[1].value, "CC:DD");
    EXPECT_EQ(lines[2].hash, "sha-999");
    EXPECT_EQ(lines[2].value, "");
    EXPECT_TRUE(fingerprintsOf("v=0\r\nm=audio 9 RTP/AVP 0\r\n").empty());
}

// Each identity is a certificate of its own, with the key that signed it: a key of another
// certificate fails every handshake, and one identity reused is the association the far end
// already has.
TEST(DtlsFingerprint, EachNewIdentityIsItsOwnCertificateWithItsKey) {
    const auto first = newDtlsIdentity();
    const auto second = newDtlsIdentity();
    ASSERT_TRUE(first && second);
    const auto firstPrint = certificateFingerprint(*first, "sha-256");
    const auto secondPrint = certificateFingerprint(*second, "sha-256");
    ASSERT_TRUE(firstPrint && secondPrint);
    EXPECT_NE(*firstPrint, *secondPrint);
    EXPECT_TRUE(checkFingerprint(*first, {{"sha-256", *firstPrint}}).ok());
    EXPECT_EQ(checkFingerprint(*second, {{"sha-256", *firstPrint}}).kind, Kind::Mismatch);
    for (const std::string* pem : {&*first, &*second}) {
        BIO* certBio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
        BIO* keyBio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
        X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        ASSERT_TRUE(cert && key) << *pem;
        EXPECT_EQ(X509_check_private_key(cert, key), 1) << "the key is not the certificate's";
        EXPECT_EQ(X509_verify(cert, key), 1) << "not signed by its own key";
        // Valid now, and for longer than a call.
        EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(cert)), 0);
        time_t inADay = time(nullptr) + 24 * 60 * 60;
        EXPECT_GT(X509_cmp_time(X509_get0_notAfter(cert), &inADay), 0);
        EVP_PKEY_free(key);
        X509_free(cert);
        BIO_free(keyBio);
        BIO_free(certBio);
    }
}

}  // namespace
}  // namespace vennari::webrtc::test
