#include "platform/webrtc/srtp_crypto.h"

// SHA-1's low-level functions, see HmacState.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <srtp2/auth.h>
#include <srtp2/cipher.h>
#include <srtp2/srtp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace vennari::webrtc {
namespace {

constexpr int kAesKey = SRTP_AES_128_KEY_LEN;            // 16
constexpr int kIcmKey = SRTP_AES_ICM_128_KEY_LEN_WSALT;  // 30: key, then a 112-bit salt
constexpr int kSha1 = 20;

// ---- AES-128 in counter mode (RFC 3711 4.1.1) ------------------------------------------------

// The key stream is made with the block cipher itself (ECB over a run of counter blocks, one
// call per packet): resetting a counter-mode context's IV per packet costs more in OpenSSL 3's
// dispatch than the encryption. The counter steps as a 128-bit big-endian number, as in
// OpenSSL's counter mode; a stream may be taken in several calls after one IV (libsrtp does so
// for header extensions), so the unused rest of the last block is kept.
struct IcmState {
    EVP_CIPHER_CTX* ecb = nullptr;
    // The salt in the counter's top 112 bits; the low 16 bits count blocks and start at zero.
    uint8_t offset[16] = {};
    uint64_t high = 0, low = 0;  // the next counter block
    uint8_t stream[16] = {};     // the last key-stream block made
    unsigned used = 16;          // octets of it already applied
};

extern const srtp_cipher_type_t kIcmType;
extern const srtp_auth_type_t kHmacType;

srtp_err_status_t icmAlloc(srtp_cipher_pointer_t* out, int keyLength, int) {
    // The key derivation and every SRTP(C) profile of AES-128 give the salted 30-octet key.
    if (keyLength != kIcmKey)
        return srtp_err_status_bad_param;
    auto* cipher = new (std::nothrow) srtp_cipher_t{};
    auto* state = new (std::nothrow) IcmState{};
    EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
    if (!cipher || !state || !ecb) {
        EVP_CIPHER_CTX_free(ecb);
        delete state;
        delete cipher;
        return srtp_err_status_alloc_fail;
    }
    state->ecb = ecb;
    cipher->type = &kIcmType;
    cipher->state = state;
    cipher->key_len = keyLength;
    cipher->algorithm = SRTP_AES_ICM_128;
    *out = cipher;
    return srtp_err_status_ok;
}

srtp_err_status_t icmDealloc(srtp_cipher_pointer_t cipher) {
    auto* state = static_cast<IcmState*>(cipher->state);
    EVP_CIPHER_CTX_free(state->ecb);  // clears the expanded key
    OPENSSL_cleanse(state, sizeof *state);
    delete state;
    delete cipher;
    return srtp_err_status_ok;
}

srtp_err_status_t icmInit(void* state, const uint8_t* key) {
    auto* s = static_cast<IcmState*>(state);
    std::memset(s->offset, 0, sizeof s->offset);
    std::memcpy(s->offset, key + kAesKey, kIcmKey - kAesKey);
    s->used = 16;
    return EVP_EncryptInit_ex(s->ecb, EVP_aes_128_ecb(), nullptr, key, nullptr) == 1 &&
                   EVP_CIPHER_CTX_set_padding(s->ecb, 0) == 1
               ? srtp_err_status_ok
               : srtp_err_status_init_fail;
}

uint64_t loadBigEndian(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void storeBigEndian(uint64_t v, uint8_t* p) {
    for (int i = 7; i >= 0; --i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

// Counter mode is its own inverse: the direction does not matter.
srtp_err_status_t icmSetIv(void* state, uint8_t* iv, srtp_cipher_direction_t) {
    auto* s = static_cast<IcmState*>(state);
    uint8_t counter[16];
    for (int i = 0; i < 16; ++i)
        counter[i] = s->offset[i] ^ iv[i];
    s->high = loadBigEndian(counter);
    s->low = loadBigEndian(counter + 8);
    s->used = 16;  // a new IV starts the stream at its first block
    return srtp_err_status_ok;
}

// Encrypts `count` counter blocks into `out`, stepping the counter.
bool keyStream(IcmState* s, uint8_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        storeBigEndian(s->high, out + 16 * i);
        storeBigEndian(s->low, out + 16 * i + 8);
        if (++s->low == 0)
            ++s->high;
    }
    int written = 0;
    return EVP_EncryptUpdate(s->ecb, out, &written, out, 16 * count) == 1 && written == 16 * count;
}

srtp_err_status_t icmEncrypt(void* state, uint8_t* buffer, unsigned int* length) {
    auto* s = static_cast<IcmState*>(state);
    unsigned int at = 0;
    const unsigned int total = *length;
    while (at < total && s->used < 16)
        buffer[at++] ^= s->stream[s->used++];
    constexpr int kRun = 32;  // blocks per call: a whole audio packet, a tenth of a video one
    uint8_t run[16 * kRun];
    while (total - at >= 16) {
        const int blocks = static_cast<int>(std::min<unsigned int>((total - at) / 16, kRun));
        if (!keyStream(s, run, blocks))
            return srtp_err_status_cipher_fail;
        for (int i = 0; i < 16 * blocks; ++i)
            buffer[at++] ^= run[i];
    }
    if (at < total) {
        if (!keyStream(s, s->stream, 1))
            return srtp_err_status_cipher_fail;
        s->used = 0;
        while (at < total)
            buffer[at++] ^= s->stream[s->used++];
    }
    OPENSSL_cleanse(run, sizeof run);
    return srtp_err_status_ok;
}

// RFC 3711 B.2: the first two key-stream blocks for that key and salt at packet index 0.
const uint8_t kIcmVectorKey[kIcmKey] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7,
                                        0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c, 0xf0, 0xf1, 0xf2, 0xf3,
                                        0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd};
uint8_t kIcmVectorIndex[16] = {};
const uint8_t kIcmVectorPlain[32] = {};
const uint8_t kIcmVectorStream[32] = {
    0xe0, 0x3e, 0xad, 0x09, 0x35, 0xc9, 0x5e, 0x80, 0xe1, 0x66, 0xb1, 0x6d, 0xd9, 0x2b, 0x4e, 0xb4,
    0xd2, 0x35, 0x13, 0x16, 0x2b, 0x02, 0xd0, 0xf7, 0x2a, 0x43, 0xa2, 0xfe, 0x4a, 0x5f, 0x97, 0xab};
const srtp_cipher_test_case_t kIcmVector = {kIcmKey,          kIcmVectorKey,
                                            kIcmVectorIndex,  sizeof kIcmVectorPlain,
                                            kIcmVectorPlain,  sizeof kIcmVectorStream,
                                            kIcmVectorStream, 0,
                                            nullptr,          0,
                                            nullptr};

const srtp_cipher_type_t kIcmType = {icmAlloc,    icmDealloc,      icmInit,
                                     nullptr,     icmEncrypt,      icmEncrypt,
                                     icmSetIv,    nullptr,         "AES-128 counter mode (OpenSSL)",
                                     &kIcmVector, SRTP_AES_ICM_128};

// ---- HMAC-SHA1 (RFC 3711 4.2.1) --------------------------------------------------------------

// HMAC over the low-level SHA-1 (deprecated in OpenSSL 3, still built): the keyed inner and
// outer states are made once per key and copied per packet. OpenSSL 3's EVP_MAC allocates and
// goes through the provider's dispatch for every packet.
struct HmacState {
    SHA_CTX inner{}, outer{};  // after the key's padded block
    SHA_CTX running{};         // the packet under way
};

srtp_err_status_t hmacAlloc(srtp_auth_pointer_t* out, int keyLength, int tagLength) {
    if (keyLength < 0 || keyLength > kSha1 || tagLength < 0 || tagLength > kSha1)
        return srtp_err_status_bad_param;
    auto* auth = new (std::nothrow) srtp_auth_t{};
    auto* state = new (std::nothrow) HmacState{};
    if (!auth || !state) {
        delete state;
        delete auth;
        return srtp_err_status_alloc_fail;
    }
    auth->type = &kHmacType;
    auth->state = state;
    auth->out_len = tagLength;
    auth->key_len = keyLength;
    auth->prefix_len = 0;
    *out = auth;
    return srtp_err_status_ok;
}

srtp_err_status_t hmacDealloc(srtp_auth_pointer_t auth) {
    auto* state = static_cast<HmacState*>(auth->state);
    OPENSSL_cleanse(state, sizeof *state);
    delete state;
    delete auth;
    return srtp_err_status_ok;
}

srtp_err_status_t hmacInit(void* state, const uint8_t* key, int keyLength) {
    auto* s = static_cast<HmacState*>(state);
    if (keyLength < 0 || keyLength > kSha1)  // shorter than a block: used as it is
        return srtp_err_status_bad_param;
    uint8_t pad[SHA_CBLOCK];
    const auto keyed = [&](SHA_CTX* ctx, uint8_t byte) {
        std::memset(pad, byte, sizeof pad);
        for (int i = 0; i < keyLength; ++i)
            pad[i] ^= key[i];
        return SHA1_Init(ctx) == 1 && SHA1_Update(ctx, pad, sizeof pad) == 1;
    };
    const bool ok = keyed(&s->inner, 0x36) && keyed(&s->outer, 0x5c);
    OPENSSL_cleanse(pad, sizeof pad);
    s->running = s->inner;
    return ok ? srtp_err_status_ok : srtp_err_status_init_fail;
}

// The key set by hmacInit stays; each packet starts over from it.
srtp_err_status_t hmacStart(void* state) {
    auto* s = static_cast<HmacState*>(state);
    s->running = s->inner;
    return srtp_err_status_ok;
}

srtp_err_status_t hmacUpdate(void* state, const uint8_t* buffer, int length) {
    return length >= 0 && SHA1_Update(&static_cast<HmacState*>(state)->running, buffer,
                                      static_cast<size_t>(length)) == 1
               ? srtp_err_status_ok
               : srtp_err_status_auth_fail;
}

srtp_err_status_t hmacCompute(void* state, const uint8_t* buffer, int length, int tagLength,
                              uint8_t* tag) {
    auto* s = static_cast<HmacState*>(state);
    if (tagLength < 0 || tagLength > kSha1 ||
        hmacUpdate(state, buffer, length) != srtp_err_status_ok)
        return srtp_err_status_auth_fail;
    uint8_t digest[kSha1];
    SHA_CTX outer = s->outer;
    const bool ok = SHA1_Final(digest, &s->running) == 1 &&
                    SHA1_Update(&outer, digest, sizeof digest) == 1 &&
                    SHA1_Final(digest, &outer) == 1;
    if (ok)
        std::memcpy(tag, digest, static_cast<size_t>(tagLength));
    OPENSSL_cleanse(digest, sizeof digest);
    OPENSSL_cleanse(&outer, sizeof outer);
    return ok ? srtp_err_status_ok : srtp_err_status_auth_fail;
}

// RFC 2202 test case 1.
const uint8_t kHmacVectorKey[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                                    0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};
const uint8_t kHmacVectorData[8] = {'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'};
const uint8_t kHmacVectorTag[20] = {0xb6, 0x17, 0x31, 0x86, 0x55, 0x05, 0x72, 0x64, 0xe2, 0x8b,
                                    0xc0, 0xb6, 0xfb, 0x37, 0x8c, 0x8e, 0xf1, 0x46, 0xbe, 0x00};
const srtp_auth_test_case_t kHmacVector = {sizeof kHmacVectorKey,
                                           kHmacVectorKey,
                                           sizeof kHmacVectorData,
                                           kHmacVectorData,
                                           sizeof kHmacVectorTag,
                                           kHmacVectorTag,
                                           nullptr};

const srtp_auth_type_t kHmacType = {
    hmacAlloc, hmacDealloc,           hmacInit,     hmacCompute,   hmacUpdate,
    hmacStart, "HMAC-SHA1 (OpenSSL)", &kHmacVector, SRTP_HMAC_SHA1};

std::string statusText(const char* what, srtp_err_status_t status) {
    return std::string(what) + " failed with libsrtp status " + std::to_string(status);
}

}  // namespace

const srtp_cipher_type_t& srtpCounterMode() {
    return kIcmType;
}

namespace {

// At namespace scope, so that it is destroyed after the wait at exit for a hand-over still
// running (platform/webrtc/gst_support.cpp), not before it.
std::once_flag installOnce;
std::string installOutcome;

}  // namespace

std::string installSrtpCrypto() {
    std::call_once(installOnce, [] {
        // The caller has initialised libsrtp: srtp_init here again would only run its
        // self-tests once more.
        if (const srtp_err_status_t c = srtp_replace_cipher_type(&kIcmType, SRTP_AES_ICM_128);
            c != srtp_err_status_ok)
            installOutcome = statusText("replacing AES-128 counter mode", c);
        else if (const srtp_err_status_t a = srtp_replace_auth_type(&kHmacType, SRTP_HMAC_SHA1);
                 a != srtp_err_status_ok)
            installOutcome = statusText("replacing HMAC-SHA1", a);
    });
    return installOutcome;
}

}  // namespace vennari::webrtc
