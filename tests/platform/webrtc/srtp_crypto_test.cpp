// Our SRTP primitives against libsrtp's stock ones: the same packets protected by both must be
// identical byte for byte (key derivation, counter mode and tags, across a rollover of the
// sequence number), and what ours protect must come back only when nothing was altered.
#include "platform/webrtc/srtp_crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <srtp2/cipher.h>
#include <srtp2/srtp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using Packet = std::vector<uint8_t>;
using SetPolicy = void (*)(srtp_crypto_policy_t*);

constexpr uint32_t kSsrc = 0x5eed1234;

struct Profile {
    const char* name;
    SetPolicy rtp;
};
const Profile kProfiles[] = {
    {"AES_CM_128_HMAC_SHA1_80", srtp_crypto_policy_set_rtp_default},
    {"AES_CM_128_HMAC_SHA1_32", srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32},
};

std::array<uint8_t, 30> masterKey() {
    std::array<uint8_t, 30> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(0x11 * i + 3);
    return key;
}

// A session for one direction; the receiving one takes any inbound SSRC.
struct Session {
    srtp_t srtp = nullptr;
    std::array<uint8_t, 30> key = masterKey();
    Session(const Profile& profile, bool inbound) {
        srtp_policy_t policy{};
        profile.rtp(&policy.rtp);
        srtp_crypto_policy_set_rtcp_default(&policy.rtcp);  // AES_CM_128_HMAC_SHA1_80
        policy.ssrc.type = inbound ? ssrc_any_inbound : ssrc_specific;
        policy.ssrc.value = kSsrc;
        policy.key = key.data();
        policy.window_size = 128;
        EXPECT_EQ(srtp_create(&srtp, &policy), srtp_err_status_ok);
    }
    ~Session() {
        if (srtp)
            srtp_dealloc(srtp);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

Packet rtp(uint16_t seq, size_t payload) {
    Packet p = {0x80,
                111,
                static_cast<uint8_t>(seq >> 8),
                static_cast<uint8_t>(seq),
                0x00,
                0x01,
                0xe2,
                0x40,
                static_cast<uint8_t>(kSsrc >> 24),
                static_cast<uint8_t>(kSsrc >> 16),
                static_cast<uint8_t>(kSsrc >> 8),
                static_cast<uint8_t>(kSsrc)};
    for (size_t i = 0; i < payload; ++i)
        p.push_back(static_cast<uint8_t>(seq * 7 + i));
    return p;
}

// A receiver report without report blocks.
Packet rtcp() {
    return {0x80,
            201,
            0x00,
            0x01,
            static_cast<uint8_t>(kSsrc >> 24),
            static_cast<uint8_t>(kSsrc >> 16),
            static_cast<uint8_t>(kSsrc >> 8),
            static_cast<uint8_t>(kSsrc)};
}

Packet protect(srtp_t s, Packet p, bool control = false) {
    int length = static_cast<int>(p.size());
    p.resize(p.size() + SRTP_MAX_TRAILER_LEN);
    const srtp_err_status_t status =
        control ? srtp_protect_rtcp(s, p.data(), &length) : srtp_protect(s, p.data(), &length);
    EXPECT_EQ(status, srtp_err_status_ok);
    p.resize(static_cast<size_t>(length));
    return p;
}

srtp_err_status_t unprotect(srtp_t s, Packet& p, bool control = false) {
    int length = static_cast<int>(p.size());
    const srtp_err_status_t status =
        control ? srtp_unprotect_rtcp(s, p.data(), &length) : srtp_unprotect(s, p.data(), &length);
    p.resize(static_cast<size_t>(length));
    return status;
}

// Sequence numbers across a rollover (the index's rollover counter enters the key stream and
// the tag), payloads of no, partial and whole AES blocks, then two control packets.
std::vector<Packet> protectRun(const Profile& profile) {
    Session sender(profile, false);
    std::vector<Packet> out;
    const uint16_t seqs[] = {65530, 65531, 65533, 65534, 65535, 0, 1, 2};
    const size_t sizes[] = {0, 1, 15, 16, 17, 33, 160, 1188};
    for (size_t i = 0; i < std::size(seqs); ++i)
        out.push_back(protect(sender.srtp, rtp(seqs[i], sizes[i])));
    out.push_back(protect(sender.srtp, rtcp(), true));
    out.push_back(protect(sender.srtp, rtcp(), true));
    return out;
}

// The stock primitives' output, taken once, before ours replace them.
const std::vector<std::vector<Packet>>& stockRuns() {
    static const std::vector<std::vector<Packet>> runs = [] {
        EXPECT_EQ(srtp_init(), srtp_err_status_ok);
        std::vector<std::vector<Packet>> r;
        for (const Profile& profile : kProfiles)
            r.push_back(protectRun(profile));
        return r;
    }();
    return runs;
}

void installOurs() {
    (void)stockRuns();
    ASSERT_EQ(vennari::webrtc::installSrtpCrypto(), "");
}

TEST(SrtpCrypto, ProtectsExactlyAsLibsrtpsOwnPrimitives) {
    installOurs();
    EXPECT_EQ(vennari::webrtc::installSrtpCrypto(), "") << "a second install changes nothing";
    for (size_t i = 0; i < std::size(kProfiles); ++i) {
        SCOPED_TRACE(kProfiles[i].name);
        const std::vector<Packet> ours = protectRun(kProfiles[i]);
        ASSERT_EQ(ours.size(), stockRuns()[i].size());
        for (size_t n = 0; n < ours.size(); ++n)
            EXPECT_EQ(ours[n], stockRuns()[i][n]) << "packet " << n;
    }
}

TEST(SrtpCrypto, GivesBackOnlyWhatWasNotAlteredOrReplayed) {
    installOurs();
    for (const Profile& profile : kProfiles) {
        SCOPED_TRACE(profile.name);
        Session sender(profile, false), receiver(profile, true);
        for (const bool control : {false, true}) {
            SCOPED_TRACE(control ? "RTCP" : "RTP");
            const Packet plain = control ? rtcp() : rtp(4242, 160);
            const Packet sealed = protect(sender.srtp, plain, control);
            ASSERT_GT(sealed.size(), plain.size());

            // A flipped bit in the payload, in the header, or in the tag fails authentication.
            for (const size_t at : {sealed.size() - 1, size_t{1}, plain.size() - 1}) {
                Packet altered = sealed;
                altered[at] ^= 0x01;
                EXPECT_EQ(unprotect(receiver.srtp, altered, control), srtp_err_status_auth_fail)
                    << "octet " << at;
            }
            Packet opened = sealed;
            ASSERT_EQ(unprotect(receiver.srtp, opened, control), srtp_err_status_ok);
            EXPECT_EQ(opened, plain);
            Packet again = sealed;
            EXPECT_EQ(unprotect(receiver.srtp, again, control), srtp_err_status_replay_fail);
        }
    }
}

// The key stream in pieces of any size, and across a carry out of the counter's low 64 bits,
// must be OpenSSL's AES-128 counter mode over the whole run.
TEST(SrtpCrypto, TheKeyStreamIsCounterModeHoweverItIsTaken) {
    const std::array<uint8_t, 30> key = masterKey();
    // An IV that the salt turns into a counter two blocks short of the carry.
    std::array<uint8_t, 16> nearCarry{};
    for (size_t i = 8; i < 16; ++i)
        nearCarry[i] = static_cast<uint8_t>((i < 14 ? key[16 + i] : 0) ^ 0xff);
    nearCarry[15] ^= 0x01;
    const std::vector<std::vector<unsigned>> splits = {
        {172}, {0, 32, 0}, {3, 13, 16, 1, 40, 7}, {15, 1, 15, 1, 48}, {600}};
    for (const auto& iv : {std::array<uint8_t, 16>{}, nearCarry}) {
        for (const auto& split : splits) {
            SCOPED_TRACE(testing::PrintToString(split));
            unsigned total = 0;
            for (unsigned n : split)
                total += n;
            std::vector<uint8_t> plain(total);
            for (unsigned i = 0; i < total; ++i)
                plain[i] = static_cast<uint8_t>(i * 31 + 7);

            std::array<uint8_t, 16> counter{};
            for (size_t i = 0; i < 16; ++i)
                counter[i] = static_cast<uint8_t>((i < 14 ? key[16 + i] : 0) ^ iv[i]);
            std::vector<uint8_t> expected(total);
            EVP_CIPHER_CTX* ctr = EVP_CIPHER_CTX_new();
            int written = 0;
            ASSERT_EQ(
                EVP_EncryptInit_ex(ctr, EVP_aes_128_ctr(), nullptr, key.data(), counter.data()), 1);
            ASSERT_EQ(EVP_EncryptUpdate(ctr, expected.data(), &written, plain.data(),
                                        static_cast<int>(total)),
                      1);
            EVP_CIPHER_CTX_free(ctr);

            const srtp_cipher_type_t& type = vennari::webrtc::srtpCounterMode();
            srtp_cipher_t* cipher = nullptr;
            ASSERT_EQ(type.alloc(&cipher, 30, 0), srtp_err_status_ok);
            ASSERT_EQ(type.init(cipher->state, key.data()), srtp_err_status_ok);
            std::array<uint8_t, 16> ivCopy = iv;
            ASSERT_EQ(type.set_iv(cipher->state, ivCopy.data(), srtp_direction_encrypt),
                      srtp_err_status_ok);
            std::vector<uint8_t> got = plain;
            unsigned at = 0;
            for (unsigned n : split) {
                unsigned length = n;
                ASSERT_EQ(type.encrypt(cipher->state, got.data() + at, &length),
                          srtp_err_status_ok);
                EXPECT_EQ(length, n);
                at += n;
            }
            EXPECT_EQ(got, expected);
            type.dealloc(cipher);
        }
    }
}

}  // namespace
