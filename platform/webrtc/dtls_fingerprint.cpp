#include "platform/webrtc/dtls_fingerprint.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/webrtc/sdp_lines.h"

namespace vennari::webrtc {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// The hash functions of RFC 8122 that still resist collisions. md2 and md5 are in its list too,
// but a fingerprint made with them proves nothing about who holds the certificate.
const EVP_MD* digestNamed(std::string_view hash) {
    const std::string name = lower(hash);
    if (name == "sha-1")
        return EVP_sha1();
    if (name == "sha-224")
        return EVP_sha224();
    if (name == "sha-256")
        return EVP_sha256();
    if (name == "sha-384")
        return EVP_sha384();
    if (name == "sha-512")
        return EVP_sha512();
    return nullptr;
}

struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

Certificate readCertificate(std::string_view pem) {
    if (pem.empty())
        return nullptr;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return nullptr;
    Certificate cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert;
}

std::optional<std::string> digestOf(X509* cert, const EVP_MD* md) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(cert, md, bytes, &size) != 1)
        return std::nullopt;
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        if (i)
            out += ':';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xf];
    }
    return out;
}

}  // namespace

std::vector<DtlsFingerprint> fingerprintsOf(std::string_view sdp) {
    const SdpText text = SdpText::parse(sdp);
    std::vector<DtlsFingerprint> out;
    auto collect = [&out](const SdpSection& section) {
        for (const auto& attribute : section.attributes("fingerprint")) {
            const std::string line = trimmed(attribute);
            const auto space = line.find_first_of(" \t");
            if (space == std::string::npos)
                out.push_back({line, {}});
            else
                out.push_back({line.substr(0, space), trimmed(line.substr(space + 1))});
        }
    };
    collect(text.session);
    for (const auto& section : text.media)
        collect(section);
    return out;
}

std::optional<std::string> certificateFingerprint(std::string_view certificatePem,
                                                  std::string_view hash) {
    const EVP_MD* md = digestNamed(hash);
    Certificate cert = readCertificate(certificatePem);
    if (!md || !cert)
        return std::nullopt;
    return digestOf(cert.get(), md);
}

FingerprintVerdict checkFingerprint(std::string_view certificatePem,
                                    const std::vector<DtlsFingerprint>& fingerprints) {
    using Kind = FingerprintVerdict::Kind;
    if (fingerprints.empty())
        return {Kind::NoFingerprint, "The far end's description names no DTLS fingerprint"};
    Certificate cert = readCertificate(certificatePem);
    if (!cert)
        return {Kind::BadCertificate, "The far end's DTLS certificate cannot be read"};
    bool anyKnown = false;
    std::string unknown;
    for (const auto& fingerprint : fingerprints) {
        const EVP_MD* md = digestNamed(fingerprint.hash);
        if (!md) {
            // The name reaches logs and the call's Reason header: a token, never quotes.
            if (unknown.empty())
                for (char c : fingerprint.hash.substr(0, 16))
                    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-')
                        unknown += c;
            continue;
        }
        anyKnown = true;
        const auto digest = digestOf(cert.get(), md);
        if (digest && lower(*digest) == lower(fingerprint.value))
            return {Kind::Match, {}};
    }
    if (!anyKnown)
        return {
            Kind::UnknownHash,
            "The far end's DTLS fingerprint uses an unsupported hash function (" + unknown + ")"};
    return {Kind::Mismatch, "The far end's DTLS certificate does not match its fingerprint"};
}

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

}  // namespace

std::optional<std::string> newDtlsIdentity() {
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    Certificate cert(X509_new());
    if (!key || !cert)
        return std::nullopt;
    // A random serial and name: nothing identifies the transport but the certificate itself.
    unsigned char random[8];
    if (RAND_bytes(random, sizeof random) != 1)
        return std::nullopt;
    random[0] &= 0x7f;  // a positive serial
    std::string name = "vennari-";
    static const char* const kHex = "0123456789abcdef";
    for (unsigned char byte : random) {
        name += kHex[byte >> 4];
        name += kHex[byte & 0xf];
    }
    BIGNUM* serial = BN_bin2bn(random, sizeof random, nullptr);
    const bool serialSet = serial && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
    BN_free(serial);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    // Valid from a day back (clocks differ) for a month: longer than any call.
    constexpr long kDay = 24L * 60 * 60;
    if (!serialSet || X509_set_version(cert.get(), 2) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30 * kDay) ||
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1,
                                   0) != 1 ||
        X509_set_issuer_name(cert.get(), subject) != 1 ||
        X509_set_pubkey(cert.get(), key.get()) != 1 ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return std::nullopt;
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    if (!out ||
        PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1 ||
        PEM_write_bio_X509(out.get(), cert.get()) != 1)
        return std::nullopt;
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    if (size <= 0 || !data)
        return std::nullopt;
    return std::string(data, static_cast<size_t>(size));
}

}  // namespace vennari::webrtc
