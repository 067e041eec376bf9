// SIP-URI, user-information, host, URI parameter and URI header rules. Their actions fill the
// URI fields of the record; the two URI rules turn those fields into a URI value and clear them.
#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/grammar_parser_memo.h"
#include "app/sip/syntax/uri.h"
#include "app/sip/syntax/uri_escaping.h"

namespace vennari::sip {

using namespace chars;

namespace {
// The URI parameter list that a parameter just read goes into, given the text after that
// parameter. A list not used yet gets room for this parameter alone when no ";" follows it, for
// two when one more follows and for four when more do: the URI takes the list over, so its
// usual one or two parameters (";transport=ws", ";transport=ws;ob", ";transport=wss;lr") cost
// the entries they fill.
URI::Params& uriParamsSizedFor(ParsedData& data, std::string_view rest) {
    URI::Params& list = data.ensureUriParams();
    if (list.capacity() == 0) {
        std::size_t room = 1;
        if (!rest.empty() && rest[0] == ';') {
            room = 2;
            // A third one starts at the next ";" before the parameters end.
            for (std::size_t i = 1; i < rest.size(); ++i) {
                const char c = rest[i];
                if (c == ';') {
                    room = 4;
                    break;
                }
                if (c == '>' || c == '?' || c == ',' || c == ' ' || c == '\t' || c == '\r' ||
                    c == '\n')
                    break;
            }
        }
        list.reserve(room);
    }
    return list;
}
}  // namespace

bool GrammarParser::SIP_URI() {
    return memo(kMemoSipUri, [this] {
        const int p = _cursor;
        if (!uri_scheme() || !matchChar(':'))
            return fail(p);
        userinfo();
        if (!hostport())
            return fail(p);
        uri_parameters();
        headers();
        // A URI without host cannot be built: the rule still matches, with the value -1, and the
        // fields keep their values.
        if (!_data.host) {
            _result = GrammarValue(-1);
            return true;
        }
        if (!buildListValues && !_startIsSipUri) {
            // Nothing will be built from it: the fields are left as after a built URI, the
            // parameter list keeping its storage for the next element.
            _uriSkipped = true;
            _data.scheme.reset();
            _data.user.reset();
            _spareHost = std::move(*_data.host);
            _data.host.reset();
            _data.host_type.reset();
            _data.port.reset();
            if (_data.uri_params)
                _data.uri_params->clear();
            _result = GrammarValue{};
            return true;
        }
        _data.uri.emplace(URI::FromParts(), std::move(_data.scheme), std::move(_data.user),
                          *_data.host, _data.port);
        // In room for the headers read (which stay in the record, as the next URI of the same
        // parse takes them too).
        if (!_data.uri_headers.empty()) {
            _data.uri->reserveHeaders(_data.uri_headers.size());
            for (const auto& [name, values] : _data.uri_headers)
                _data.uri->setHeader(name, values);
        }
        // The parameter rules store lower-cased names, as the URI's setter would.
        if (_data.uri_params)
            _data.uri->adoptParams(std::move(*_data.uri_params));
        _data.scheme.reset();
        _data.user.reset();
        _spareHost = std::move(*_data.host);  // copied into the URI: its storage serves again
        _data.host.reset();
        _data.host_type.reset();
        _data.port.reset();
        _data.uri_params.reset();
        _result = _startIsSipUri ? GrammarValue(std::make_shared<URI>(*_data.uri)) : GrammarValue{};
        return true;
    });
}

bool GrammarParser::SIP_URI_noparams() {
    const int p = _cursor;
    if (!uri_scheme() || !matchChar(':'))
        return fail(p);
    userinfo();
    if (!hostport())
        return fail(p);
    if (!_data.host) {
        _result = GrammarValue(-1);
        return true;
    }
    _data.uri.emplace(URI::FromParts(), std::move(_data.scheme), std::move(_data.user), *_data.host,
                      _data.port);
    _data.scheme.reset();
    _data.user.reset();
    _spareHost = std::move(*_data.host);
    _data.host.reset();
    _data.host_type.reset();
    _data.port.reset();
    _result = GrammarValue{};
    return true;
}

bool GrammarParser::TEL_URI(bool withParams) {
    const int p = _cursor;
    if (!matchLiteral("tel") || !matchChar(':'))
        return fail(p);
    // global-number-digits: "+" and digits with separators; local-number-digits: hex digits,
    // "*" and "#" with separators. Either needs one digit (or, locally, "*" or "#").
    const bool global = matchChar('+');
    std::string number = global ? "+" : "";
    bool digit = false;
    for (;;) {
        if (chars::is(_ch, chars::kDigit) ||
            (!global && (chars::is(_ch, chars::kHex) || _ch == '*' || _ch == '#'))) {
            number += static_cast<char>(_ch);
            digit = true;
            advance(1);
        } else if (_ch == '-' || _ch == '.' || _ch == '(' || _ch == ')') {
            advance(1);
        } else {
            break;
        }
    }
    if (!digit)
        return fail(p);
    if (withParams)
        uri_parameters();
    // A local number means nothing without its phone-context (RFC 3966 section 5.1.5).
    if (!global && withParams && !(_data.uri_params && _data.uri_params->find("phone-context"))) {
        _data.uri_params.reset();
        return fail(p);
    }
    _data.uri.emplace(std::string("tel"), std::move(number), std::string());
    if (_data.uri_params)
        _data.uri->adoptParams(std::move(*_data.uri_params));
    _data.uri_params.reset();
    _result = GrammarValue{};
    return true;
}

bool GrammarParser::other_absolute_uri(bool inBrackets) {
    const int p = _cursor;
    if (!ALPHA())
        return false;
    while (is(_ch, kAlpha | kDigit) || _ch == '+' || _ch == '-' || _ch == '.')
        advance(1);
    std::string scheme = lowerCopy(spanFrom(p));
    // A SIP, SIPS or telephone URI that did not read as one is malformed, not opaque.
    if (scheme == "sip" || scheme == "sips" || scheme == "tel" || !matchChar(':'))
        return fail(p);
    const int rest = _cursor;
    for (;;) {
        if (!inBrackets && (_ch == ';' || _ch == ',' || _ch == '?'))
            break;
        if (!(matchClass(kReserved | kUnreserved) || escaped()))
            break;
    }
    if (_cursor == rest)
        return fail(p);
    _data.uri.emplace(URI::Opaque(), std::move(scheme), std::string(spanFrom(rest)));
    _result = GrammarValue{};
    return true;
}

bool GrammarParser::uri_scheme() {
    return memo(kMemoUriScheme, [this] {
        // uri_scheme_sips / uri_scheme_sip in that order, read in one pass: "sip" and then an "s"
        // or not.
        if (!matchLiteral("sip"))
            return false;
        if (_ch == 's' || _ch == 'S') {
            advance(1);
            _data.scheme = std::string_view("sips");
        } else {
            _data.scheme = std::string_view("sip");
        }
        return true;
    });
}
bool GrammarParser::uri_scheme_sips() {
    if (!matchLiteral("sips"))
        return false;
    _data.scheme = "sips";
    return true;
}
bool GrammarParser::uri_scheme_sip() {
    if (!matchLiteral("sip"))
        return false;
    _data.scheme = "sip";
    return true;
}

bool GrammarParser::userinfo() {
    return memo(kMemoUserinfo, [this] {
        const int p = _cursor;
        const bool plus = matchChar('+');
        const int userStart = _cursor;
        if (!user())
            return fail(p);
        const int userEnd = _cursor;
        const int q = _cursor;
        if (!(matchChar(':') && password()))
            restore(q);
        if (!matchChar('@'))
            return fail(p);
        const std::string_view text(reinterpret_cast<const char*>(_bytes) + userStart,
                                    static_cast<std::size_t>(userEnd - userStart));
        // The user rule reads ASCII only, so without escapes the decoded user is the text itself.
        if (text.find('%') == std::string_view::npos) {
            if (!_data.user)
                _data.user.emplace();
            _data.user->assign(plus ? "+" : "");
            _data.user->append(text);
            return true;
        }
        auto decoded = tryDecodeURIComponent(text);
        if (!decoded)
            throw GrammarFormatError("user part escapes are not well-formed UTF-8");
        _data.user = plus ? "+" + *decoded : std::move(*decoded);
        return true;
    });
}
bool GrammarParser::user() {
    const int p = _cursor;
    skipWithEscapes(kUnreserved | kUserUnreserved);
    return _cursor > p;
}
bool GrammarParser::user_unreserved() {
    return matchClass(kUserUnreserved);
}
bool GrammarParser::password() {
    const int p = _cursor;
    skipWithEscapes(kUnreserved | kPasswordExtra);
    assignText(_data.password, p);
    return true;
}
// *( class / escaped ), as many as follow: the user's and the password's bytes.
void GrammarParser::skipWithEscapes(std::uint32_t mask) {
    while (skipClass(mask) || escaped()) {
    }
}

bool GrammarParser::hostport() {
    const int p = _cursor;
    if (!host())
        return fail(p);
    const int q = _cursor;
    if (!(matchChar(':') && port()))
        restore(q);
    return true;
}

// The host fields from the text matched since start (in place, reusing the fields' buffers).
void GrammarParser::setHost(int start, std::string_view type, bool lowerCase) {
    if (!lowerCase)
        checkText(start);
    const std::string_view span = spanFrom(start);
    // A short text fits a string's inline buffer (15 bytes or more on 64-bit targets): only a
    // longer one takes the storage of a host that was read but not built.
    constexpr std::size_t kInline = 15;
    if (_data.host)
        _data.host->assign(span);
    else if (span.size() > kInline && _spareHost.capacity() >= span.size())
        _data.host.emplace(std::move(_spareHost)).assign(span);
    else
        _data.host.emplace(span);
    if (lowerCase)
        lowerInPlace(*_data.host);
    if (_data.host_type)
        _data.host_type->assign(type);
    else
        _data.host_type.emplace(type);
}

bool GrammarParser::host() {
    return memo(kMemoHost, [this] {
        return hostname() || IPv4address() || IPv6reference() || (!rfcUriForms && hosttoken());
    });
}

// *( domainlabel "." ) toplabel [ "." ]: the last label of the name is the top label, also when
// a dot follows it, so the repetition hands its last label back to toplabel once.
bool GrammarParser::hostname() {
    return memo(kMemoHostname, [this] {
        const int p = _cursor;
        int lastLabelStart = -1;
        for (;;) {
            const int q = _cursor;
            if (!(domainlabel() && matchChar('.'))) {
                restore(q);
                break;
            }
            lastLabelStart = q;
        }
        if (!toplabel()) {
            if (lastLabelStart < 0)
                return fail(p);
            restore(lastLabelStart);
            if (!toplabel())
                return fail(p);
        }
        matchChar('.');
        setHost(p, "domain", true);
        return true;
    });
}
bool GrammarParser::domainlabel() {
    if (!matchClass(kAlpha | kDigit))
        return false;
    labelRest();
    return true;
}
bool GrammarParser::toplabel() {
    if (!matchClass(kAlpha))
        return false;
    labelRest();
    return true;
}
// The bytes of a label after its first; in the RFC form alphanum and inner "-" only.
void GrammarParser::labelRest() {
    if (!rfcUriForms) {
        skipClass(kLabelRest);
        return;
    }
    int end = _cursor;
    int lastAlphanum = _cursor;
    while (end < _inputLen && (is(_bytes[end], kAlpha | kDigit) || _bytes[end] == '-')) {
        if (_bytes[end] != '-')
            lastAlphanum = end + 1;
        ++end;
    }
    restore(lastAlphanum);
}
bool GrammarParser::hosttoken() {
    const int p = _cursor;
    if (!token_nodot())
        return false;
    setHost(p, "domain", false);
    return true;
}

bool GrammarParser::IPv4address() {
    return memo(kMemoIPv4, [this] {
        const int p = _cursor;
        if (!(dec_octet() && matchChar('.') && dec_octet() && matchChar('.') && dec_octet() &&
              matchChar('.') && dec_octet()))
            return fail(p);
        setHost(p, "IPv4", false);
        return true;
    });
}
bool GrammarParser::dec_octet() {
    const int p = _cursor;
    auto digitAt = [this](int offset, int lo, int hi) {
        if (_cursor + offset >= _inputLen)
            return false;
        const int c = _bytes[_cursor + offset];
        return c >= lo && c <= hi;
    };
    if (_ch == '2' && digitAt(1, '5', '5') && digitAt(2, '0', '5')) {
        advance(3);
        return true;
    }
    if (_ch == '2' && digitAt(1, '0', '4') && digitAt(2, '0', '9')) {
        advance(3);
        return true;
    }
    if (_ch == '1' && digitAt(1, '0', '9') && digitAt(2, '0', '9')) {
        advance(3);
        return true;
    }
    if (_ch >= '1' && _ch <= '9' && digitAt(1, '0', '9')) {
        advance(2);
        return true;
    }
    if (DIGIT())
        return true;
    return fail(p);
}

bool GrammarParser::IPv6reference() {
    return memo(kMemoIPv6Reference, [this] {
        const int p = _cursor;
        if (!(matchChar('[') && IPv6address() && matchChar(']')))
            return fail(p);
        setHost(p, "IPv6", false);
        return true;
    });
}
bool GrammarParser::IPv6address() {
    return memo(kMemoIPv6, [this] {
        const int p = _cursor;
        if (!IPv6addressBody())
            return fail(p);
        setHost(p, "IPv6", false);
        return true;
    });
}
bool GrammarParser::h16() {
    if (!HEXDIG())
        return false;
    for (int i = 0; i < 3 && HEXDIG(); ++i) {
    }
    return true;
}
bool GrammarParser::ls32() {
    const int p = _cursor;
    if (h16() && matchChar(':') && h16())
        return true;
    restore(p);
    return IPv4address();
}

bool GrammarParser::IPv6addressBody() {
    const int p = _cursor;
    // Exactly n groups of h16 ":".
    auto groups = [this](int n) {
        const int q = _cursor;
        for (int i = 0; i < n; ++i)
            if (!(h16() && matchChar(':')))
                return fail(q);
        return true;
    };
    // At most n groups of ":" h16, greedy.
    auto upTo = [this](int n) {
        for (int i = 0; i < n; ++i) {
            const int q = _cursor;
            if (!(matchChar(':') && h16())) {
                restore(q);
                break;
            }
        }
        return true;
    };
    auto dcolon = [this] { return matchExact("::"); };
    auto attempt = [&](auto&& alternative) {
        if (alternative())
            return true;
        restore(p);
        return false;
    };
    return attempt([&] { return groups(6) && ls32(); }) ||
           attempt([&] { return dcolon() && groups(5) && ls32(); }) ||
           attempt([&] { return dcolon() && groups(4) && ls32(); }) ||
           attempt([&] { return dcolon() && groups(3) && ls32(); }) ||
           attempt([&] { return dcolon() && groups(2) && ls32(); }) ||
           attempt([&] { return dcolon() && h16() && matchChar(':') && ls32(); }) ||
           attempt([&] { return dcolon() && ls32(); }) ||
           attempt([&] { return dcolon() && h16(); }) ||
           attempt([&] { return h16() && dcolon() && groups(4) && ls32(); }) ||
           attempt([&] { return h16() && upTo(1) && dcolon() && groups(3) && ls32(); }) ||
           attempt([&] { return h16() && upTo(2) && dcolon() && groups(2) && ls32(); }) ||
           attempt(
               [&] { return h16() && upTo(3) && dcolon() && h16() && matchChar(':') && ls32(); }) ||
           attempt([&] { return h16() && upTo(4) && dcolon() && ls32(); }) ||
           attempt([&] { return h16() && upTo(5) && dcolon() && h16(); }) ||
           attempt([&] { return h16() && upTo(6) && dcolon(); });
}

bool GrammarParser::port() {
    const int p = _cursor;
    for (int i = 0; i < 5 && DIGIT(); ++i) {
    }
    if (rfcUriForms && _cursor == p)
        return false;
    _data.port = static_cast<int>(parseInt(spanFrom(p)));
    return true;
}

// URI parameters: ";" is a single byte here, no white space around it.
bool GrammarParser::uri_parameters() {
    repeatAfter<&GrammarParser::byte<';'>, &GrammarParser::uri_parameter>();
    return true;
}
bool GrammarParser::uri_parameter() {
    return transport_param() || user_param() || method_param() || ttl_param() || maddr_param() ||
           lr_param() || other_param();
}
bool GrammarParser::transport_param() {
    return wordParam("transport=", "transport", {"udp", "tcp", "sctp", "tls"},
                     &GrammarParser::other_transport);
}
bool GrammarParser::other_transport() {
    return token();
}
bool GrammarParser::user_param() {
    return wordParam("user=", "user", {"phone", "ip"}, &GrammarParser::token);
}
// "name=" and a value: the known words are tried first, in order (a word that is the start of a
// longer token ends the value there, as the grammar's ordered choice says), then the other
// rule. The value is kept in lower case; the literals match in any case.
bool GrammarParser::wordParam(std::string_view prefix, const char* name,
                              std::initializer_list<std::string_view> words, Rule other) {
    const int p = _cursor;
    if (!matchLiteral(prefix))
        return false;
    const int v = _cursor;
    bool known = false;
    for (const std::string_view word : words)
        if ((known = matchLiteral(word)))
            break;
    if (!known && !(this->*other)())
        return fail(p);
    uriParamsSizedFor(_data, restOfInput()).set(name, lowerCopy(spanFrom(v)));
    return true;
}
bool GrammarParser::method_param() {
    const int p = _cursor;
    if (!matchLiteral("method="))
        return false;
    const int v = _cursor;
    auto savedMethod = _data.method_text;
    if (!Method())
        return fail(p);
    _data.method_text = std::move(savedMethod);
    uriParamsSizedFor(_data, restOfInput()).set("method", textFrom(v));
    return true;
}
bool GrammarParser::ttl_param() {
    const int p = _cursor;
    if (!matchLiteral("ttl="))
        return false;
    if (!ttl())
        return fail(p);
    uriParamsSizedFor(_data, restOfInput()).set("ttl", std::to_string(_memoValue));
    return true;
}
bool GrammarParser::ttl() {
    return memo(kMemoTtl, [this] {
        const int p = _cursor;
        if (!DIGIT())
            return false;
        DIGIT();
        DIGIT();
        _memoValue = parseInt(spanFrom(p));
        return true;
    });
}
bool GrammarParser::maddr_param() {
    const int p = _cursor;
    if (!matchLiteral("maddr="))
        return false;
    auto savedHost = _data.host;
    auto savedType = _data.host_type;
    if (!host()) {
        _data.host = std::move(savedHost);
        _data.host_type = std::move(savedType);
        return fail(p);
    }
    std::optional<std::string> value = _data.host;
    _data.host = std::move(savedHost);
    _data.host_type = std::move(savedType);
    uriParamsSizedFor(_data, restOfInput()).set("maddr", std::move(value));
    return true;
}
bool GrammarParser::lr_param() {
    if (!matchLiteral("lr"))
        return false;
    const int q = _cursor;
    if (!(matchChar('=') && token()))
        restore(q);
    uriParamsSizedFor(_data, restOfInput()).set("lr", std::nullopt);
    return true;
}
bool GrammarParser::other_param() {
    const int p = _cursor;
    if (!pname())
        return false;
    std::string name = lowerCopy(spanFrom(p));
    const int q = _cursor;
    std::optional<std::string> value;
    if (matchChar('=')) {
        const int v = _cursor;
        if (pvalue()) {
            std::string text = textFrom(v);
            value = name == "transport" ? lowerCopy(text) : std::move(text);
        } else {
            restore(q);
        }
    }
    uriParamsSizedFor(_data, restOfInput()).set(std::move(name), std::move(value));
    return true;
}
bool GrammarParser::pname() {
    const int p = _cursor;
    while (paramchar()) {
    }
    return _cursor > p;
}
bool GrammarParser::pvalue() {
    return pname();
}
bool GrammarParser::paramchar() {
    return matchClass(kUnreserved | kParamUnreserved) || escaped();
}
bool GrammarParser::param_unreserved() {
    return matchClass(kParamUnreserved);
}

bool GrammarParser::headers() {
    const int p = _cursor;
    if (!(matchChar('?') && header()))
        return fail(p);
    repeatAfter<&GrammarParser::byte<'&'>, &GrammarParser::header>();
    return true;
}
bool GrammarParser::header() {
    return memo(kMemoUriHeader, [this] {
        const int p = _cursor;
        if (!hname())
            return false;
        const int nameEnd = _cursor;
        if (!matchChar('='))
            return fail(p);
        const int v = _cursor;
        hvalue();
        std::string name = lowerCopy(std::string_view(reinterpret_cast<const char*>(_bytes) + p,
                                                      static_cast<std::size_t>(nameEnd - p)));
        std::string value = textFrom(v);
        if (auto* list = _data.uri_headers.find(name)) {
            list->push_back(std::move(value));
        } else {
            std::vector<std::string> values;  // a list in braces would copy the text
            values.push_back(std::move(value));
            _data.uri_headers.set(std::move(name), std::move(values));
        }
        return true;
    });
}
bool GrammarParser::hpiece() {
    return matchClass(kUnreserved | kHnvUnreserved) || escaped();
}
bool GrammarParser::hname() {
    const int p = _cursor;
    while (hpiece()) {
    }
    return _cursor > p;
}
bool GrammarParser::hvalue() {
    while (hpiece()) {
    }
    return true;
}
bool GrammarParser::hnv_unreserved() {
    return matchClass(kHnvUnreserved);
}

}  // namespace vennari::sip
