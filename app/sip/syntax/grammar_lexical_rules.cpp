// Lexical rules: core characters, URI character classes, white space and separators, tokens,
// words, quoted strings and UTF-8 text. None of them sets a field of the record.
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/grammar_parser_memo.h"

namespace vennari::sip {

using namespace chars;

bool GrammarParser::CRLF() {
    if (_ch != 0x0D || _cursor + 1 >= _inputLen || _bytes[_cursor + 1] != 0x0A)
        return false;
    advance(2);
    return true;
}
bool GrammarParser::DIGIT() {
    return matchClass(kDigit);
}
bool GrammarParser::ALPHA() {
    return matchClass(kAlpha);
}
bool GrammarParser::HEXDIG() {
    return matchClass(kHex);
}
bool GrammarParser::WSP() {
    return matchClass(kWsp);
}
bool GrammarParser::OCTET() {
    return matchRange(0x00, 0xFF);
}
bool GrammarParser::DQUOTE() {
    return matchChar('"');
}
bool GrammarParser::SP() {
    return matchChar(' ');
}
bool GrammarParser::HTAB() {
    return matchChar('\t');
}
bool GrammarParser::alphanum() {
    return matchClass(kAlpha | kDigit);
}
bool GrammarParser::reserved() {
    return matchClass(kReserved);
}
bool GrammarParser::unreserved() {
    return matchClass(kUnreserved);
}
bool GrammarParser::mark() {
    return matchClass(kMark);
}
bool GrammarParser::escaped() {
    if (_ch != '%' || _cursor + 2 >= _inputLen)
        return false;
    if (!is(_bytes[_cursor + 1], kHex) || !is(_bytes[_cursor + 2], kHex))
        return false;
    advance(3);
    return true;
}
bool GrammarParser::LHEX() {
    return matchClass(kDigit) || matchRange('a', 'f');
}

// [ *WSP CRLF ] 1*WSP: once the fold has matched, at least one WSP must follow, or the whole
// rule fails; there is no falling back to the white space before the CRLF.
bool GrammarParser::LWS() {
    if (_ch != ' ' && _ch != '\t' && _ch != '\r')
        return false;
    const int p = _cursor;
    skipClass(kWsp);
    if (!CRLF())
        restore(p);
    if (!is(_ch, kWsp))
        return fail(p);
    skipClass(kWsp);
    return true;
}
bool GrammarParser::SWS() {
    LWS();
    return true;
}
bool GrammarParser::HCOLON() {
    const int p = _cursor;
    while (_ch == ' ' || _ch == '\t')
        advance(1);
    if (!matchChar(':'))
        return fail(p);
    SWS();
    return true;
}
bool GrammarParser::STAR() {
    return spacedChar<true, true>('*');
}
bool GrammarParser::SLASH() {
    return spacedChar<true, true>('/');
}
bool GrammarParser::EQUAL() {
    return spacedChar<true, true>('=');
}
bool GrammarParser::LPAREN() {
    return spacedChar<true, true>('(');
}
bool GrammarParser::RPAREN() {
    return spacedChar<true, true>(')');
}
bool GrammarParser::RAQUOT() {
    return spacedChar<false, true>('>');
}
bool GrammarParser::LAQUOT() {
    return spacedChar<true, false>('<');
}
bool GrammarParser::COMMA() {
    return spacedChar<true, true>(',');
}
bool GrammarParser::SEMI() {
    return spacedChar<true, true>(';');
}
bool GrammarParser::COLON() {
    return spacedChar<true, true>(':');
}
bool GrammarParser::LDQUOT() {
    return spacedChar<true, false>('"');
}
bool GrammarParser::RDQUOT() {
    return spacedChar<false, true>('"');
}

bool GrammarParser::token() {
    return skipClass(kToken) > 0;
}
bool GrammarParser::token_nodot() {
    return skipClass(kTokenNoDot) > 0;
}
bool GrammarParser::word() {
    return skipClass(kWord) > 0;
}
bool GrammarParser::separators() {
    return matchClass(kSeparator);
}

bool GrammarParser::UTF8_CONT() {
    return matchClass(kUtf8Cont);
}
bool GrammarParser::UTF8_NONASCII() {
    int conts;
    if (_ch >= 0xC0 && _ch <= 0xDF)
        conts = 1;
    else if (_ch >= 0xE0 && _ch <= 0xEF)
        conts = 2;
    else if (_ch >= 0xF0 && _ch <= 0xF7)
        conts = 3;
    else if (_ch >= 0xF8 && _ch <= 0xFB)
        conts = 4;
    else if (_ch >= 0xFC && _ch <= 0xFD)
        conts = 5;
    else
        return false;
    if (_cursor + conts >= _inputLen)
        return false;
    for (int i = 1; i <= conts; ++i)
        if (!is(_bytes[_cursor + i], kUtf8Cont))
            return false;
    advance(conts + 1);
    return true;
}
bool GrammarParser::TEXT_UTF8char() {
    return matchClass(kTextChar) || UTF8_NONASCII();
}

// 1*TEXT_UTF8char *( *LWS TEXT_UTF8char ): the white space of an unfinished group is given back.
bool GrammarParser::TEXT_UTF8_TRIM() {
    if (!TEXT_UTF8char())
        return false;
    while (TEXT_UTF8char()) {
    }
    for (;;) {
        const int q = _cursor;
        while (LWS()) {
        }
        if (!TEXT_UTF8char()) {
            restore(q);
            break;
        }
    }
    return true;
}

bool GrammarParser::qdtext() {
    if (LWS())
        return true;
    if (matchClass(kQdtext))
        return true;
    return UTF8_NONASCII();
}
bool GrammarParser::quoted_pair() {
    if (_ch != '\\' || _cursor + 1 >= _inputLen)
        return false;
    const int next = _bytes[_cursor + 1];
    if (next == 0x0A || next == 0x0D || next > 0x7F)
        return false;
    advance(2);
    return true;
}
bool GrammarParser::quoted_string_body(int& contentStart, int& contentEnd) {
    const int p = _cursor;
    SWS();
    if (!matchChar('"'))
        return fail(p);
    contentStart = _cursor;
    for (;;) {
        if (qdtext())
            continue;
        if (quoted_pair())
            continue;
        break;
    }
    contentEnd = _cursor;
    if (!matchChar('"'))
        return fail(p);
    return true;
}
bool GrammarParser::quoted_string() {
    const int p = _cursor;
    int a = 0, b = 0;
    if (!quoted_string_body(a, b))
        return false;
    _result = GrammarValue(textFrom(p));
    return true;
}
bool GrammarParser::quoted_string_clean() {
    int a = 0, b = 0;
    if (!quoted_string_body(a, b))
        return false;
    const int end = _cursor;
    _cursor = b;
    _result = GrammarValue(textFrom(a));
    _cursor = end;
    return true;
}

bool GrammarParser::ctext() {
    return matchClass(kCtext) || UTF8_NONASCII() || LWS();
}
bool GrammarParser::comment() {
    const int p = _cursor;
    if (!LPAREN())
        return false;
    for (;;) {
        if (ctext())
            continue;
        if (quoted_pair())
            continue;
        if (comment())
            continue;
        break;
    }
    if (!RPAREN())
        return fail(p);
    return true;
}

}  // namespace vennari::sip
