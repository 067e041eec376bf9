/*
 * Builds, changes and writes URI values. The constructors that take a host, and the setters here,
 * bring the host and the names to one stored form, so a lookup normalises its key the same way
 * before it searches. An opaque URI keeps the text after its scheme in _opaque, and the writers
 * test for that first. parse turns every failure of the grammar into an empty result.
 */
#include "app/sip/syntax/uri.h"

#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/header_name.h"
#include "app/sip/syntax/sip_params.h"
#include "app/sip/syntax/uri_escaping.h"

namespace vennari::sip {
// Indexed by SchemeKind, so the order must stay that of the enumerators before Other.
const std::string URI::kSchemeTexts[3] = {"sip", "sips", "tel"};

void URI::setOtherScheme(std::string_view scheme) {
    _schemeKind = SchemeKind::Other;
    _otherScheme = RareText(std::string(scheme));
}

const std::string& URI::scheme() const {
    // The dereference relies on setOtherScheme setting the kind and the text together.
    if (_schemeKind == SchemeKind::Other)
        return *_otherScheme;
    return kSchemeTexts[static_cast<std::size_t>(_schemeKind)];
}

const URI::Headers& URI::headers() const {
    // One shared empty map stands in for absent headers, so callers can iterate without a test and
    // reading allocates nothing in the URI.
    static const Headers kNone;
    return _headers ? *_headers : kNone;
}

URI::URI(std::optional<std::string> scheme, std::optional<std::string> user,
         std::optional<std::string> host, std::optional<int> port, const Params* parameters,
         const Headers* headers)
    : _user(std::move(user)) {
    if (!host)
        throw SipAssertionError("missing or invalid \"host\" parameter");
    setPort(port);
    // Without a scheme the member's initial value, Sip, stands. The comparison is case-sensitive,
    // so the scheme must come in lower case to be recognised: "SIP" would be kept as an Other
    // scheme.
    if (scheme)
        setScheme(*scheme);
    _host.assign(*host);
    chars::lowerInPlace(_host.data(), _host.size());
    if (parameters)
        for (const auto& [k, v] : *parameters)
            setParam(k, v ? std::optional<std::string_view>(*v) : std::nullopt);
    if (headers)
        for (const auto& [k, v] : *headers)
            setHeader(k, v);
}

// Unlike the constructor above, this one has no missing-host case: an empty view simply gives an
// empty host, as a telephone URI has.
URI::URI(FromParts, std::optional<std::string>&& scheme, std::optional<std::string>&& user,
         std::string_view host, std::optional<int> port)
    : _user(std::move(user)), _host(host) {
    setPort(port);
    if (scheme)
        setScheme(*scheme);
    chars::lowerInPlace(_host.data(), _host.size());
}

// isOpaque asks only whether _opaque is present, so even an empty rest marks the URI as opaque.
URI::URI(Opaque, std::string scheme, std::string rest) : _opaque(std::move(rest)) {
    chars::lowerInPlace(scheme);
    setScheme(scheme);
}

std::optional<URI> URI::parse(std::string_view text) {
    try {
        GrammarParser parser;
        parser.rfcUriForms = true;
        GrammarValue value = parser.parse(text, "SIP_URI");
        // The whole text: "sip:alice bob@h" is not the URI "sip:alice".
        if (!parser.success || parser.cursor() != static_cast<int>(text.size()))
            return std::nullopt;
        if (auto uri = value.uri())
            return *uri;
    } catch (...) {
        // Any failure, a malformed escape included, means "not a SIP URI".
    }
    return std::nullopt;
}

void URI::setHost(std::string_view host) {
    _host.assign(host);
    chars::lowerInPlace(_host.data(), _host.size());
}

void URI::setParam(std::optional<std::string_view> key, std::optional<std::string_view> value) {
    sip_params::set(_params, key, value);
}

void URI::setParamMoved(std::string key, std::optional<std::string> value) {
    chars::lowerInPlace(key);
    _params.set(std::move(key), std::move(value));
}

std::optional<std::string> URI::getParam(std::string_view key) const {
    return sip_params::get(_params, key);
}

bool URI::hasParam(std::string_view key) const {
    return sip_params::has(_params, key);
}

void URI::deleteParam(std::string_view key) {
    // Stored names are in lower case, so the key has to be lowered to match.
    _params.erase(chars::lowerCopy(key));
}

void URI::setHeader(std::string_view name, std::vector<std::string> values) {
    _headers.ensure().set(headerize(name), std::move(values));
}

const std::vector<std::string>* URI::getHeader(std::string_view name) const {
    // The result points at the stored values, so it must not be kept across a change to the
    // headers.
    return _headers ? _headers->find(headerize(name)) : nullptr;
}

bool URI::hasHeader(std::string_view name) const {
    return _headers && _headers->contains(headerize(name));
}

URI URI::clone() const {
    // The constructor used below has no parameter for opaque text, so an opaque URI is copied
    // whole.
    if (_opaque)
        return *this;
    return URI(scheme(), _user, std::string(_host.view()), port(), &_params,
               _headers ? &*_headers : nullptr);
}

std::string URI::toAor(bool showPort) const {
    std::string out = scheme();
    out += ':';
    if (_opaque)
        return out + *_opaque;
    // Returns before the port is looked at, so showPort has no effect on a telephone URI.
    if (isTel())
        return out + _user.value_or(std::string());
    if (_user) {
        out += escapeUser(*_user);
        out += '@';
    }
    out += _host.view();
    // With port 5060, "sip:alice@h" becomes "sip:alice@h:5060".
    if (showPort && _hasPort) {
        out += ':';
        out += std::to_string(_portNumber);
    }
    return out;
}

std::string URI::toString() const {
    std::string out;
    out.reserve(64);
    out += scheme();
    out += ':';
    if (_opaque)
        return out + *_opaque;
    if (isTel()) {
        out += _user.value_or(std::string());
    } else {
        if (_user) {
            out += escapeUser(*_user);
            out += '@';
        }
        out += _host.view();
    }
    if (_hasPort) {
        out += ':';
        out += std::to_string(_portNumber);
    }
    sip_params::append(out, _params);
    // Spans all headers, not one: the first value written gets "?" and each later one "&". A
    // header with the values 1 and 2 is written as "?name=1&name=2", and one with an empty list
    // writes nothing.
    bool first = true;
    for (const auto& [name, values] : headers()) {
        for (const auto& value : values) {
            out += first ? '?' : '&';
            first = false;
            out += headerize(name);
            out += '=';
            out += value;
        }
    }
    return out;
}

}  // namespace vennari::sip
