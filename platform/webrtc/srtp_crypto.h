// The ciphers under the calls' SRTP: AES-128 counter mode and HMAC-SHA1 over OpenSSL, handed to
// libsrtp (which GStreamer's SRTP elements use) in place of its own.
//
// Debian builds libsrtp over NSS, which makes a new PKCS #11 context, lock and key item for
// every packet in each direction; that was a fourteenth of a call's CPU. libsrtp keeps all of the
// protocol (key derivation, packet indexes, replay window, tag comparison); only the two
// primitives change, and libsrtp's own self-test checks each against a published vector when it
// takes them.
#pragma once

#include <string>

struct srtp_cipher_type_t;

namespace vennari::webrtc {

// Installs both primitives, once per process, after libsrtp is initialised (srtp_init: a later
// one would refuse to load its own types over ours) and before the first SRTP session exists.
// Returns an empty string on success, or why libsrtp kept its own (the calls still work, only
// slower).
std::string installSrtpCrypto();

// The counter-mode cipher itself, for tests that drive it directly.
const srtp_cipher_type_t& srtpCounterMode();

}  // namespace vennari::webrtc
