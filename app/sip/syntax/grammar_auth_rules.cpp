// Authentication challenge rules of WWW-Authenticate and Proxy-Authenticate values: the digest
// directives land in their own fields, every other parameter in auth_params.
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/grammar_parser_memo.h"

namespace vennari::sip {

using namespace chars;

namespace {
// Parses a challenge piece by piece: a rule reads from _cursor, stores what it found in _data and
// returns whether it matched. Both header rules enter through challenge, which tries the digest
// form first and then any other scheme with parameters. Within a digest, auth_param is the last
// alternative, so it takes unknown names and also known ones whose value has another form, such as
// realm=abc without quotes. caseCopy folds ASCII letters only and supplies the normalized spelling
// of stale, algorithm and qop.
std::string caseCopy(std::string_view text, bool upper) {
    std::string out(text);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}
}  // namespace

bool GrammarParser::WWW_Authenticate() {
    return challenge();
}
bool GrammarParser::Proxy_Authenticate() {
    return challenge();
}

bool GrammarParser::challenge() {
    return memo(kMemoChallenge, [this] {
        const int p = _cursor;
        if (matchLiteral("Digest") && LWS() && digest_cln()) {
            for (;;) {
                const int q = _cursor;
                // A comma without a directive after it is given back, so the cursor rests behind
                // the last complete directive and the challenge still matches.
                if (!(COMMA() && digest_cln())) {
                    restore(q);
                    break;
                }
            }
            return true;
        }
        // The attempt above may have consumed the scheme name and the space, so the generic form
        // has to start again at the name.
        restore(p);
        return other_challenge();
    });
}
bool GrammarParser::other_challenge() {
    const int p = _cursor;
    if (!(token() && LWS() && auth_param()))
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(COMMA() && auth_param())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::auth_param() {
    return memo(kMemoAuthParam, [this] {
        const int p = _cursor;
        if (!token())
            return false;
        std::string name(spanFrom(p));
        if (!EQUAL())
            return fail(p);
        const int v = _cursor;
        std::string value;
        if (token())
            value = textFrom(v);
        else if (quoted_string_clean())
            value = std::move(*std::get_if<std::string>(&_result.v));
        else
            return fail(p);
        // Stored only once both name and value have matched, so a parameter that breaks off leaves
        // no entry.
        _data.auth_params.set(std::move(name), std::move(value));
        return true;
    });
}
bool GrammarParser::digest_cln() {
    return memo(kMemoDigestCln, [this] {
        return realm() || domain() || nonce() || opaque() || stale() || algorithm() ||
               qop_options() || auth_param();
    });
}
bool GrammarParser::realm() {
    const int p = _cursor;
    if (!(matchLiteral("realm") && EQUAL() && realm_value()))
        return fail(p);
    return true;
}
bool GrammarParser::realm_value() {
    if (!quoted_string_clean())
        return false;
    // The text is what quoted_string_clean just left in _result, so it must be taken before
    // another rule overwrites it.
    _data.realm = *_result.text();
    return true;
}
bool GrammarParser::domain() {
    const int p = _cursor;
    if (!(matchLiteral("domain") && EQUAL() && LDQUOT() && URI_rule()))
        return fail(p);
    // Further URIs follow after one or more spaces. Spaces without a URI behind them are given
    // back, and RDQUOT then decides whether the list ends there.
    for (;;) {
        const int q = _cursor;
        if (!SP())
            break;
        while (SP()) {
        }
        if (!URI_rule()) {
            restore(q);
            break;
        }
    }
    if (!RDQUOT())
        return fail(p);
    return true;
}
bool GrammarParser::nonce() {
    const int p = _cursor;
    if (!(matchLiteral("nonce") && EQUAL() && nonce_value()))
        return fail(p);
    return true;
}
bool GrammarParser::nonce_value() {
    if (!quoted_string_clean())
        return false;
    _data.nonce = *_result.text();
    return true;
}
bool GrammarParser::opaque() {
    const int p = _cursor;
    if (!(matchLiteral("opaque") && EQUAL() && quoted_string_clean()))
        return fail(p);
    _data.opaque = *_result.text();
    return true;
}
bool GrammarParser::stale() {
    const int p = _cursor;
    if (!(matchLiteral("stale") && EQUAL()))
        return fail(p);
    const int t = _cursor;
    if (!token())
        return fail(p);
    // Any token is accepted, but only true, in whatever case, sets the flag: TRUE gives true,
    // while false or yes gives false. A quoted value is no token and ends up in auth_params.
    _data.stale = caseCopy(spanFrom(t), false) == "true";
    return true;
}
// The value is always the whole token: MD5-sess is never MD5 followed by unread text.
bool GrammarParser::algorithm() {
    const int p = _cursor;
    if (!(matchLiteral("algorithm") && EQUAL()))
        return fail(p);
    const int v = _cursor;
    if (token())
        _data.algorithm = caseCopy(textFrom(v), true);
    else if (quoted_string_clean())
        _data.algorithm = caseCopy(*_result.text(), true);
    else
        return fail(p);
    // The normalized name is also the rule's result: md5 gives MD5 both here and in the field.
    _result = GrammarValue(*_data.algorithm);
    return true;
}
bool GrammarParser::qop_options() {
    const int p = _cursor;
    if (!(matchLiteral("qop") && EQUAL() && LDQUOT() && qop_value()))
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(matchChar(',') && qop_value())) {
            restore(q);
            break;
        }
    }
    if (!RDQUOT())
        return fail(p);
    return true;
}
bool GrammarParser::qop_value() {
    return memo(kMemoQopValue, [this] {
        const int p = _cursor;
        // auth-int has to be tried before auth, which would otherwise match its first four letters
        // and leave -int unread.
        if (!(matchLiteral("auth-int") || matchLiteral("auth") || token()))
            return false;
        _data.qop.push_back(caseCopy(spanFrom(p), false));
        return true;
    });
}

}  // namespace vennari::sip
