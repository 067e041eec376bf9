// Digest access authentication (RFC 2617, MD5) of the requests the stack sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/sip/syntax/sip_method.h"
#include "app/sip/syntax/uri.h"

namespace vennari::sip {

struct Challenge {
    std::optional<std::string> algorithm;
    std::optional<std::string> realm;
    std::optional<std::string> nonce;
    std::optional<std::string> opaque;
    std::optional<bool> stale;
    std::vector<std::string> qop;
};

struct Credentials {
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> realm;
    std::optional<std::string> ha1;
};

class DigestAuthentication {
public:
    explicit DigestAuthentication(Credentials credentials) : _credentials(std::move(credentials)) {}

    // body: the request's body text (used by qop auth-int).
    bool authenticate(SipMethod method, const Challenge& challenge, const std::optional<URI>& ruri,
                      const std::optional<std::string>& body = std::nullopt,
                      std::optional<std::string> cnonce = std::nullopt);
    // The same with the request URI as text (what the digest "uri" parameter carries).
    bool authenticate(SipMethod method, const Challenge& challenge, const std::string& uri,
                      const std::optional<std::string>& body, std::optional<std::string> cnonce);
    std::string toString() const;

    const std::optional<std::string>& realm() const { return _realm; }
    const std::string& ha1() const { return _ha1; }
    const std::string& response() const { return _response; }
    const std::string& nc() const { return _nc; }

private:
    Credentials _credentials;
    std::uint64_t _cnonceCount = 0;
    std::string _nc = "00000000";
    std::string _cnonce;
    std::optional<std::string> _algorithm, _realm, _nonce, _opaque;
    std::optional<bool> _stale;
    std::optional<std::string> _qop;
    SipMethod _method = SipMethod::REGISTER;
    std::string _uri;
    std::string _ha1;
    std::string _response;
};

}  // namespace vennari::sip
