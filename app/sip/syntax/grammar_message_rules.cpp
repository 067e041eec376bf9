// First-line rules (request line, status line), method names and the generic URI forms.
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/grammar_parser_memo.h"

namespace vennari::sip {

using namespace chars;

bool GrammarParser::Request_Response() {
    return Status_Line() || Request_Line();
}

bool GrammarParser::Request_Line() {
    const int p = _cursor;
    if (!(Method() && SP() && Request_URI() && SP() && SIP_Version()))
        return fail(p);
    return true;
}
bool GrammarParser::Request_URI() {
    return SIP_URI() || absoluteURI();
}

bool GrammarParser::SIP_Version() {
    const int p = _cursor;
    if (!(matchLiteral("SIP") && matchChar('/') && DIGIT()))
        return fail(p);
    while (DIGIT()) {
    }
    if (!(matchChar('.') && DIGIT()))
        return fail(p);
    while (DIGIT()) {
    }
    return true;
}

bool GrammarParser::Status_Line() {
    const int p = _cursor;
    if (!(SIP_Version() && SP() && Status_Code() && SP() && Reason_Phrase()))
        return fail(p);
    return true;
}
bool GrammarParser::Status_Code() {
    const int p = _cursor;
    if (!extension_code())
        return false;
    _memoValue = parseInt(spanFrom(p));
    _data.status_code = _memoValue;
    return true;
}
bool GrammarParser::extension_code() {
    const int p = _cursor;
    if (!(DIGIT() && DIGIT() && DIGIT()))
        return fail(p);
    return true;
}
bool GrammarParser::Reason_Phrase() {
    const int p = _cursor;
    for (;;) {
        if (skipClass(kReserved | kUnreserved | kWsp | kUtf8Cont))
            continue;
        if (escaped() || UTF8_NONASCII())
            continue;
        break;
    }
    assignText(_data.reason_phrase, p);
    return true;
}

// The nine standard methods are exact upper-case literals; anything else is an extension token.
bool GrammarParser::Method() {
    return memo(kMemoMethod, [this] {
        const int p = _cursor;
        if (!(methodLiteral("INVITE") || methodLiteral("ACK") || methodLiteral("OPTIONS") ||
              methodLiteral("BYE") || methodLiteral("CANCEL") || methodLiteral("REGISTER") ||
              methodLiteral("SUBSCRIBE") || methodLiteral("NOTIFY") || methodLiteral("REFER") ||
              token()))
            return false;
        assignText(_data.method_text, p);
        return true;
    });
}
bool GrammarParser::methodLiteral(std::string_view name) {
    return matchExact(name);
}

// Generic URIs of RFC 2396 as RFC 3261 takes them.
bool GrammarParser::URI_rule() {
    return memo(kMemoUri, [this] { return absoluteURI() || abs_path(); });
}
bool GrammarParser::absoluteURI() {
    return memo(kMemoAbsoluteUri, [this] {
        const int p = _cursor;
        if (!(scheme() && matchChar(':') && (hier_part() || opaque_part())))
            return fail(p);
        return true;
    });
}
bool GrammarParser::hier_part() {
    const int p = _cursor;
    if (!(net_path() || abs_path()))
        return fail(p);
    const int q = _cursor;
    if (!(matchChar('?') && query()))
        restore(q);
    return true;
}
bool GrammarParser::net_path() {
    const int p = _cursor;
    if (!(matchExact("//") && authority()))
        return fail(p);
    abs_path();
    return true;
}
bool GrammarParser::authority() {
    return srvr() || reg_name();
}
// [ [ userinfo "@" ] hostport ]: userinfo already ends in "@", so the group needs two of them.
bool GrammarParser::srvr() {
    const int p = _cursor;
    const int q = _cursor;
    if (!(userinfo() && matchChar('@')))
        restore(q);
    if (!hostport())
        restore(p);
    return true;
}
bool GrammarParser::reg_name() {
    const int p = _cursor;
    for (;;) {
        if (matchClass(kUnreserved))
            continue;
        if (escaped())
            continue;
        if (_ch == '$' || _ch == ',' || _ch == ';' || _ch == ':' || _ch == '@' || _ch == '&' ||
            _ch == '=' || _ch == '+') {
            advance(1);
            continue;
        }
        break;
    }
    return _cursor > p;
}
bool GrammarParser::opaque_part() {
    if (!uric_no_slash())
        return false;
    while (uric()) {
    }
    return true;
}
bool GrammarParser::uric() {
    return matchClass(kReserved | kUnreserved) || escaped();
}
bool GrammarParser::uric_no_slash() {
    if (_ch == '/')
        return false;
    return uric();
}
bool GrammarParser::query() {
    while (uric()) {
    }
    return true;
}
bool GrammarParser::abs_path() {
    const int p = _cursor;
    if (!matchChar('/'))
        return false;
    if (!path_segments())
        return fail(p);
    return true;
}
bool GrammarParser::path_segments() {
    segment();
    for (;;) {
        const int q = _cursor;
        if (!(matchChar('/') && segment())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::segment() {
    while (pchar()) {
    }
    for (;;) {
        const int q = _cursor;
        if (!(matchChar(';') && param())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::param() {
    while (pchar()) {
    }
    return true;
}
bool GrammarParser::pchar() {
    if (matchClass(kUnreserved) || escaped())
        return true;
    if (_ch == ':' || _ch == '@' || _ch == '&' || _ch == '=' || _ch == '+' || _ch == '$' ||
        _ch == ',') {
        advance(1);
        return true;
    }
    return false;
}
bool GrammarParser::scheme() {
    const int p = _cursor;
    if (!ALPHA())
        return false;
    while (is(_ch, kAlpha | kDigit) || _ch == '+' || _ch == '-' || _ch == '.')
        advance(1);
    _data.scheme = textFrom(p);
    return true;
}

}  // namespace vennari::sip
