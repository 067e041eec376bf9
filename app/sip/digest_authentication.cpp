#include "app/sip/digest_authentication.h"

#include <algorithm>
#include <cstdio>

#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/utils.h"

namespace vennari::sip {

bool DigestAuthentication::authenticate(SipMethod method, const Challenge& challenge,
                                        const std::optional<URI>& ruri,
                                        const std::optional<std::string>& body,
                                        std::optional<std::string> cnonce) {
    return authenticate(method, challenge, ruri ? ruri->toString() : std::string(), body,
                        std::move(cnonce));
}

bool DigestAuthentication::authenticate(SipMethod method, const Challenge& challenge,
                                        const std::string& uri,
                                        const std::optional<std::string>& body,
                                        std::optional<std::string> cnonce) {
    _algorithm = challenge.algorithm;
    _realm = challenge.realm;
    _nonce = challenge.nonce;
    _opaque = challenge.opaque;
    _stale = challenge.stale;
    if (!_algorithm) {
        _algorithm = "MD5";
    } else if (*_algorithm != "MD5") {
        sipLogger().e(
            "authenticate() | challenge with Digest algorithm different than \"MD5\", "
            "authentication aborted");
        return false;
    }
    if (!_nonce) {
        sipLogger().e("authenticate() | challenge without Digest nonce, authentication aborted");
        return false;
    }
    if (!_realm) {
        sipLogger().e("authenticate() | challenge without Digest realm, authentication aborted");
        return false;
    }
    if (!_credentials.password) {
        if (!_credentials.ha1) {
            sipLogger().e(
                "authenticate() | no plain SIP password nor ha1 provided, authentication aborted");
            return false;
        }
        if (_credentials.realm != _realm) {
            sipLogger().e(
                "authenticate() | no plain SIP password, and stored \"realm\" does not match the "
                "given \"realm\", cannot authenticate [stored:\"" +
                _credentials.realm.value_or("") + "\", given:\"" + *_realm + "\"]");
            return false;
        }
    }
    const auto& q = challenge.qop;
    if (q.empty()) {
        _qop.reset();
    } else if (std::find(q.begin(), q.end(), "auth-int") != q.end()) {
        _qop = "auth-int";
    } else if (std::find(q.begin(), q.end(), "auth") != q.end()) {
        _qop = "auth";
    } else {
        sipLogger().e(
            "authenticate() | challenge without Digest qop different than \"auth\" or "
            "\"auth-int\", authentication aborted");
        return false;
    }
    _method = method;
    _uri = uri;
    _cnonce = cnonce ? *cnonce : createRandomToken(12);
    ++_cnonceCount;
    if (_cnonceCount == 4294967296ULL)
        _cnonceCount = 1;
    char nc[16];
    std::snprintf(nc, sizeof nc, "%08llx", static_cast<unsigned long long>(_cnonceCount));
    _nc = nc;
    _ha1 = _credentials.password ? calculateMD5(_credentials.username.value_or("") + ":" + *_realm +
                                                ":" + *_credentials.password)
                                 : *_credentials.ha1;
    const std::string methodName(SipMethodHelper::getName(method));
    if (_qop == "auth") {
        const std::string a2 = methodName + ":" + _uri;
        _response = calculateMD5(_ha1 + ":" + *_nonce + ":" + _nc + ":" + _cnonce +
                                 ":auth:" + calculateMD5(a2));
        sipLogger().d("authenticate() | using qop=auth [a2:" + a2 + "]");
    } else if (_qop == "auth-int") {
        const std::string a2 = methodName + ":" + _uri + ":" + calculateMD5(body.value_or(""));
        _response = calculateMD5(_ha1 + ":" + *_nonce + ":" + _nc + ":" + _cnonce +
                                 ":auth-int:" + calculateMD5(a2));
        sipLogger().d("authenticate() | using qop=auth-int [a2:" + a2 + "]");
    } else {
        const std::string a2 = methodName + ":" + _uri;
        _response = calculateMD5(_ha1 + ":" + *_nonce + ":" + calculateMD5(a2));
        sipLogger().d("authenticate() | using qop=null [a2:" + a2 + "]");
    }
    sipLogger().d("authenticate() | response generated");
    return true;
}

std::string DigestAuthentication::toString() const {
    std::vector<std::string> p;
    p.push_back("algorithm=" + _algorithm.value_or("MD5"));
    p.push_back("username=\"" + _credentials.username.value_or("") + "\"");
    p.push_back("realm=\"" + _realm.value_or("") + "\"");
    p.push_back("nonce=\"" + _nonce.value_or("") + "\"");
    p.push_back("uri=\"" + _uri + "\"");
    p.push_back("response=\"" + _response + "\"");
    if (_opaque)
        p.push_back("opaque=\"" + *_opaque + "\"");
    if (_qop) {
        p.push_back("qop=" + *_qop);
        p.push_back("cnonce=\"" + _cnonce + "\"");
        p.push_back("nc=" + _nc);
    }
    if (_stale)
        p.push_back(std::string("stale=") + (*_stale ? "true" : "false"));
    std::string out = "Digest ";
    for (std::size_t i = 0; i < p.size(); ++i)
        out += (i ? ", " : "") + p[i];
    return out;
}

}  // namespace vennari::sip
