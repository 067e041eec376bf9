// Digest responses against the worked example of RFC 2617 section 3.5 and hand-computed
// variants, the qop choice, the refusals, the nonce count and the header's parameter order.
#include <gtest/gtest.h>

#include "app/sip/digest_authentication.h"
#include "app/sip/syntax/utils.h"

namespace vennari::sip {
namespace {

// Checks DigestAuthentication by handing it challenges built field by field and comparing its
// response, header text and nonce count with literals or with hashes computed here through
// calculateMD5. Each result is read only after authenticate() was asserted to succeed. The count
// lives in the object, so cases that expect 00000001 start with a fresh one, while the counting
// test keeps one object for two calls.
Challenge rfcChallenge() {
    Challenge c;
    c.realm = "testrealm@host.com";
    c.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    c.opaque = "5ccc069c403ebaf9f0171e9517f40e41";
    c.qop = {"auth"};
    return c;
}

TEST(Digest, Rfc2617WorkedExample) {
    DigestAuthentication auth(Credentials{"Mufasa", "Circle Of Life", std::nullopt, std::nullopt});
    // The last argument pins the cnonce; the response hashes it, so only a fixed value can be
    // compared with a literal.
    ASSERT_TRUE(auth.authenticate(SipMethod::GET, rfcChallenge(), std::string("/dir/index.html"),
                                  std::nullopt, "0a4f113b"));
    EXPECT_EQ(auth.response(), "6629fae49393a05397450978507c4ef1");
    // Comparing the whole string also checks the quoting: algorithm, qop and nc stand without
    // quotes.
    EXPECT_EQ(auth.toString(),
              "Digest algorithm=MD5, username=\"Mufasa\", realm=\"testrealm@host.com\", "
              "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", "
              "response=\"6629fae49393a05397450978507c4ef1\", "
              "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, "
              "cnonce=\"0a4f113b\", nc=00000001");
}

TEST(Digest, QopChoiceAndResponseForms) {
    const std::string ha1 = calculateMD5("alice:r:pw");
    // Without qop the response is MD5(HA1:nonce:HA2); with it, nc, cnonce and the chosen qop go
    // between nonce and HA2. When both are offered auth-int is expected, whose HA2 also takes in
    // the hash of the body.
    struct Case {
        std::vector<std::string> qop;
        std::string expected;
    } cases[] = {
        {{}, calculateMD5(ha1 + ":n:" + calculateMD5("REGISTER:sip:r"))},
        {{"auth"}, calculateMD5(ha1 + ":n:00000001:c:auth:" + calculateMD5("REGISTER:sip:r"))},
        {{"auth", "auth-int"},
         calculateMD5(ha1 + ":n:00000001:c:auth-int:" +
                      calculateMD5("REGISTER:sip:r:" + calculateMD5("body")))},
    };
    for (const auto& c : cases) {
        DigestAuthentication auth(Credentials{"alice", "pw", std::nullopt, std::nullopt});
        Challenge ch;
        ch.realm = "r";
        ch.nonce = "n";
        ch.qop = c.qop;
        // Every case passes the body, so the first two also show that it stays out of the hash
        // unless auth-int is chosen.
        ASSERT_TRUE(auth.authenticate(SipMethod::REGISTER, ch, std::string("sip:r"),
                                      std::string("body"), "c"));
        EXPECT_EQ(auth.response(), c.expected);
        EXPECT_EQ(auth.toString().find("qop=") != std::string::npos, !c.qop.empty());
    }
}

TEST(Digest, RefusedChallenges) {
    Challenge good;
    good.realm = "r";
    good.nonce = "n";
    // Each bad challenge is a copy of good with one field changed, so a refusal can be put down to
    // that field.
    Challenge sess = good;
    sess.algorithm = "MD5-SESS";
    Challenge noNonce = good;
    noNonce.nonce.reset();
    Challenge noRealm = good;
    noRealm.realm.reset();
    Challenge badQop = good;
    badQop.qop = {"other"};
    for (const Challenge* c : {&sess, &noNonce, &noRealm, &badQop}) {
        DigestAuthentication auth(Credentials{"alice", "pw", std::nullopt, std::nullopt});
        EXPECT_FALSE(auth.authenticate(SipMethod::REGISTER, *c, std::string("sip:r"), std::nullopt,
                                       std::nullopt));
    }
    DigestAuthentication noSecret(Credentials{"alice", std::nullopt, std::nullopt, std::nullopt});
    EXPECT_FALSE(noSecret.authenticate(SipMethod::REGISTER, good, std::string("sip:r"),
                                       std::nullopt, std::nullopt));
    // HA1 already contains the realm, so one made for elsewhere cannot answer a challenge from r.
    DigestAuthentication otherRealm(
        Credentials{"alice", std::nullopt, "elsewhere", calculateMD5("alice:elsewhere:pw")});
    EXPECT_FALSE(otherRealm.authenticate(SipMethod::REGISTER, good, std::string("sip:r"),
                                         std::nullopt, std::nullopt));
    // The counterpart: with a matching realm HA1 is enough and no password is needed.
    DigestAuthentication sameRealm(
        Credentials{"alice", std::nullopt, "r", calculateMD5("alice:r:pw")});
    EXPECT_TRUE(sameRealm.authenticate(SipMethod::REGISTER, good, std::string("sip:r"),
                                       std::nullopt, std::nullopt));
}

TEST(Digest, NonceCountGrowsAndStaleIsEchoed) {
    DigestAuthentication auth(Credentials{"alice", "pw", std::nullopt, std::nullopt});
    Challenge c;
    c.realm = "r";
    c.nonce = "n";
    c.qop = {"auth"};
    ASSERT_TRUE(auth.authenticate(SipMethod::REGISTER, c, std::string("sip:r"), std::nullopt,
                                  std::nullopt));
    c.stale = true;
    // The nonce is unchanged, so the second call on this object moves the count from 00000001 to
    // 00000002.
    ASSERT_TRUE(auth.authenticate(SipMethod::REGISTER, c, std::string("sip:r"), std::nullopt,
                                  std::nullopt));
    EXPECT_EQ(auth.nc(), "00000002");
    EXPECT_NE(auth.toString().find(", stale=true"), std::string::npos);
}

}  // namespace
}  // namespace vennari::sip
