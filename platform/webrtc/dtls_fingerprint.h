// The far end's DTLS certificate against the a=fingerprint lines of its description (RFC 8122):
// only the peer whose certificate the signalling named may carry the call's media. Our media
// engine completes the handshake with any certificate, so the peer connection asks this before
// it lets SRTP through. And our own certificates, one per restarted transport. Qt- and
// GStreamer-free; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vennari::webrtc {

struct DtlsFingerprint {
    std::string hash;   // the hash function's name as written ("sha-256")
    std::string value;  // colon-separated hex pairs as written
};

// Every a=fingerprint of a description, session level first, then each media section's.
std::vector<DtlsFingerprint> fingerprintsOf(std::string_view sdp);

struct FingerprintVerdict {
    enum class Kind { Match, Mismatch, UnknownHash, NoFingerprint, BadCertificate };
    Kind kind = Kind::Mismatch;
    std::string reason;  // for logs and the call's end; empty on a match
    bool ok() const { return kind == Kind::Match; }
};

// The certificate (PEM, the first one counts) matches when the digest with the hash function a
// line names equals that line's value, for one of the lines. Lines whose hash function is not one
// of RFC 8122's SHA family are not trusted: MD2 and MD5 are broken, other names unknown.
FingerprintVerdict checkFingerprint(std::string_view certificatePem,
                                    const std::vector<DtlsFingerprint>& fingerprints);

// The certificate's fingerprint as a line writes it ("AB:01:..."), or none for a hash function
// outside the trusted set or a certificate that does not parse. Tests and logs use it.
std::optional<std::string> certificateFingerprint(std::string_view certificatePem,
                                                  std::string_view hash);

// A fresh self-signed certificate (ECDSA P-256) and its private key, in PEM (the key first, as
// GStreamer's DTLS elements take an identity): the identity of one DTLS transport. None when the
// key or certificate cannot be made.
std::optional<std::string> newDtlsIdentity();

}  // namespace vennari::webrtc
