// The far end's certificate against the fingerprints of its description: the known answers of
// `openssl x509 -fingerprint`, where the lines may stand, and what is never trusted.
#include "platform/webrtc/dtls_fingerprint.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vennari::webrtc::test
