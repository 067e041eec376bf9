#include "app/sip/sdp_transform/grammar.h"

#include "app/sip/sdp_transform/ecma_text.h"

namespace vennari::sdp_transform {
namespace {

using namespace ecma;
using std::size_t;
using std::string_view;

// A position in the value being matched, with the small steps the matchers are made of.
struct Cursor {
    string_view v;
    size_t p = 0;

    bool atEnd() const { return p == v.size(); }
    bool peek(char c) const { return p < v.size() && v[p] == c; }
    bool lit(string_view s) {
        if (v.size() - p < s.size())
            return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (v[p + i] != s[i])
                return false;
        p += s.size();
        return true;
    }
    bool ch(char c) {
        if (!peek(c))
            return false;
        ++p;
        return true;
    }
    string_view from(size_t start) const { return v.substr(start, p - start); }

    // Each `capture*` consumes one group and records it; the `+` forms fail on an empty run.
    template <typename Span>
    bool take(Captures& out, size_t group, Span span, bool needOne = false) {
        const size_t start = p;
        p = span(v, p);
        if (needOne && p == start)
            return false;
        out.set(group, from(start));
        return true;
    }
    bool digits(Captures& out, size_t g, bool needOne = false) {
        return take(out, g, spanDigits, needOne);
    }
    bool word(Captures& out, size_t g, bool needOne = false) {
        return take(out, g, spanWord, needOne);
    }
    bool nonSpace(Captures& out, size_t g) { return take(out, g, spanNonSpace); }
    bool dot(Captures& out, size_t g, bool needOne = false) {
        return take(out, g, spanDot, needOne);
    }
    template <typename Pred>
    bool ascii(Captures& out, size_t g, Pred pred, bool needOne = false) {
        const size_t start = p;
        p = spanAscii(v, p, pred);
        if (needOne && p == start)
            return false;
        out.set(g, from(start));
        return true;
    }
    // One `(a|b|...)` group of literals, tried in order.
    bool oneOf(Captures& out, size_t g, std::initializer_list<string_view> options) {
        for (string_view o : options) {
            const size_t start = p;
            if (lit(o)) {
                out.set(g, from(start));
                return true;
            }
        }
        return false;
    }
};

// An optional group `(?: ...)?`: tries `body`; when it fails, restores the position and leaves
// the groups first..last absent.
template <typename Body>
void optional(Cursor& c, Captures& out, size_t first, size_t last, Body body) {
    const size_t saved = c.p;
    if (!body()) {
        c.p = saved;
        for (size_t g = first; g <= last; ++g)
            out.clear(g);
    }
}

bool isSpaceOrTab(char32_t c) {
    return isSpace(c);
}  // `[\s\t]`: \t is already in \s

// ^(\d*)
bool matchVersion(string_view v, Captures& out) {
    Cursor c{v};
    return c.digits(out, 0);
}

// ^(\S*)
bool matchName(string_view v, Captures& out) {
    Cursor c{v};
    return c.nonSpace(out, 0);
}

// ^(\d*) (\d*)
bool matchTiming(string_view v, Captures& out) {
    Cursor c{v};
    return c.digits(out, 0) && c.ch(' ') && c.digits(out, 1);
}

// One `(\d)`.
bool oneDigit(Cursor& c, Captures& out, size_t g) {
    if (c.p < c.v.size() && isDigit(c.v[c.p])) {
        out.set(g, c.v.substr(c.p, 1));
        ++c.p;
        return true;
    }
    return false;
}

// ^(\S*) (\d*) (\d*) (\S*) IP(\d) (\S*)
bool matchOrigin(string_view v, Captures& out) {
    Cursor c{v};
    return c.nonSpace(out, 0) && c.ch(' ') && c.digits(out, 1) && c.ch(' ') && c.digits(out, 2) &&
           c.ch(' ') && c.nonSpace(out, 3) && c.lit(" IP") && oneDigit(c, out, 4) && c.ch(' ') &&
           c.nonSpace(out, 5);
}

// ^IN IP(\d) (\S*)
bool matchConnection(string_view v, Captures& out) {
    Cursor c{v};
    return c.lit("IN IP") && oneDigit(c, out, 0) && c.ch(' ') && c.nonSpace(out, 1);
}

// ^(TIAS|AS|CT|RR|RS):(\d*)
bool matchBandwidth(string_view v, Captures& out) {
    Cursor c{v};
    return c.oneOf(out, 0, {"TIAS", "AS", "CT", "RR", "RS"}) && c.ch(':') && c.digits(out, 1);
}

// ^(\w*) (\d*) ([\w/]*)(?: (.*))?
bool matchMedia(string_view v, Captures& out) {
    Cursor c{v};
    if (!(c.word(out, 0) && c.ch(' ') && c.digits(out, 1) && c.ch(' ') &&
          c.ascii(out, 2, [](char ch) { return isWord(ch) || ch == '/'; })))
        return false;
    optional(c, out, 3, 3, [&] { return c.ch(' ') && c.dot(out, 3); });
    return true;
}

// ^rtpmap:(\d*) ([\w\-.]*)(?:\s*\/(\d*)(?:\s*\/(\S*))?)?
bool matchRtpmap(string_view v, Captures& out) {
    Cursor c{v};
    if (!(c.lit("rtpmap:") && c.digits(out, 0) && c.ch(' ') &&
          c.ascii(out, 1, [](char ch) { return isWord(ch) || ch == '-' || ch == '.'; })))
        return false;
    optional(c, out, 2, 3, [&] {
        c.p = spanSpace(v, c.p);
        if (!(c.ch('/') && c.digits(out, 2)))
            return false;
        optional(c, out, 3, 3, [&] {
            c.p = spanSpace(v, c.p);
            return c.ch('/') && c.nonSpace(out, 3);
        });
        return true;
    });
    return true;
}

// `[\S| ]*`: everything but white space other than the blank.
size_t spanNonSpaceOrBlank(string_view s, size_t pos) {
    return spanCodePoints(s, pos, [](char32_t ch) { return ch == ' ' || !isSpace(ch); });
}

// ^fmtp:(\d*) ([\S| ]*)
bool matchFmtp(string_view v, Captures& out) {
    Cursor c{v};
    return c.lit("fmtp:") && c.digits(out, 0) && c.ch(' ') && c.take(out, 1, spanNonSpaceOrBlank);
}

// ^rtcp:(\d*)(?: (\S*) IP(\d) (\S*))?
bool matchRtcp(string_view v, Captures& out) {
    Cursor c{v};
    if (!(c.lit("rtcp:") && c.digits(out, 0)))
        return false;
    optional(c, out, 1, 3, [&] {
        return c.ch(' ') && c.nonSpace(out, 1) && c.lit(" IP") && oneDigit(c, out, 2) &&
               c.ch(' ') && c.nonSpace(out, 3);
    });
    return true;
}

// (\*|\d*): the star when there is one (the digit branch cannot match there).
bool feedbackPayload(Cursor& c, Captures& out, size_t g) {
    if (c.peek('*')) {
        out.set(g, c.v.substr(c.p, 1));
        ++c.p;
        return true;
    }
    return c.digits(out, g);
}

// ^rtcp-fb:(\*|\d*) trr-int (\d*)
bool matchRtcpFbTrrInt(string_view v, Captures& out) {
    Cursor c{v};
    return c.lit("rtcp-fb:") && feedbackPayload(c, out, 0) && c.lit(" trr-int ") &&
           c.digits(out, 1);
}

bool isWordOrDash(char ch) {
    return isWord(ch) || ch == '-';
}

// ^rtcp-fb:(\*|\d*) ([\w-_]*)(?: ([\w-_]*))?   ([\w-_] is word characters, "-" and "_")
bool matchRtcpFb(string_view v, Captures& out) {
    Cursor c{v};
    if (!(c.lit("rtcp-fb:") && feedbackPayload(c, out, 0) && c.ch(' ') &&
          c.ascii(out, 1, isWordOrDash)))
        return false;
    optional(c, out, 2, 2, [&] { return c.ch(' ') && c.ascii(out, 2, isWordOrDash); });
    return true;
}

// ^extmap:(\d+)(?:\/(\w+))? (\S*)(?: (\S*))?
bool matchExtmap(string_view v, Captures& out) {
    Cursor c{v};
    if (!(c.lit("extmap:") && c.digits(out, 0, true)))
        return false;
    // Giving back digits or word characters never puts a blank or "/" next, so the only
    // choices are: "/" direction then blank, or a blank straight away.
    optional(c, out, 1, 1, [&] { return c.ch('/') && c.word(out, 1, true) && c.peek(' '); });
    if (!(c.ch(' ') && c.nonSpace(out, 2)))
        return false;
    optional(c, out, 3, 3, [&] { return c.ch(' ') && c.nonSpace(out, 3); });
    return true;
}

// ^extmap-allow-mixed
bool matchExtmapAllowMixed(string_view v, Captures&) {
    return v.starts_with("extmap-allow-mixed");
}

// ^crypto:(\d*) ([\w_]*) (\S*)(?: (\S*))?
bool matchCrypto(string_view v, Captures& out) {
    Cursor c{v};
    if (!(c.lit("crypto:") && c.digits(out, 0) && c.ch(' ') && c.word(out, 1) && c.ch(' ') &&
          c.nonSpace(out, 2)))
        return false;
    optional(c, out, 3, 3, [&] { return c.ch(' ') && c.nonSpace(out, 3); });
    return true;
}

// The many entries of the form ^prefix(class*).
template <size_t N>
struct Lit {
    char text[N];
    constexpr Lit(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i)
            text[i] = s[i];
    }
    constexpr string_view view() const { return {text, N - 1}; }
};

template <Lit prefix>
bool prefixWord(string_view v, Captures& out) {
    Cursor c{v};
    return c.lit(prefix.view()) && c.word(out, 0);
}
template <Lit prefix>
bool prefixNonSpace(string_view v, Captures& out) {
    Cursor c{v};
    return c.lit(prefix.view()) && c.nonSpace(out, 0);
}
template <Lit prefix>
bool prefixDot(string_view v, Captures& out) {
    Cursor c{v};
    return c.lit(prefix.view()) && c.dot(out, 0);
}
template <Lit prefix>
bool prefixDigits(string_view v, Captures& out) {
    Cursor c{v};
    return c.lit(prefix.view()) && c.digits(out, 0);
}
// ^(literal)
template <Lit prefix>
bool literalGroup(string_view v, Captures& out) {
    if (!v.starts_with(prefix.view()))
        return false;
    out.set(0, v.substr(0, prefix.view().size()));
    return true;
}
// ^(literal)$
template <Lit word>
bool wholeValue(string_view v, Captures& out) {
    if (v != word.view())
        return false;
    out.set(0, v);
    return true;
}
// ^prefix(\d+)$
template <Lit prefix>
bool prefixDigitsToEnd(string_view v, Captures& out) {
    Cursor c{v};
    return c.lit(prefix.view()) && c.digits(out, 0, true) && c.atEnd();
}

// ^(sendrecv|recvonly|sendonly|inactive)
bool matchDirection(string_view v, Captures& out) {
    Cursor c{v};
    return c.oneOf(out, 0, {"sendrecv", "recvonly", "sendonly", "inactive"});
}

// ^fingerprint:(\S*) (\S*)
bool matchFingerprint(string_view v, Captures& out) {
    Cursor c{v};
    return c.lit("fingerprint:") && c.nonSpace(out, 0) && c.ch(' ') && c.nonSpace(out, 1);
}

// ^candidate:(\S*) (\d*) (\S*) (\d*) (\S*) (\d*) typ (\S*)(?: raddr (\S*) rport (\d*))?
// (?: tcptype (\S*))?(?: generation (\d*))?(?: network-id (\d*))?(?: network-cost (\d*))?
bool matchCandidate(string_view v, Captures& out) {
    Cursor c{v};
    if (!(c.lit("candidate:") && c.nonSpace(out, 0) && c.ch(' ') && c.digits(out, 1) && c.ch(' ') &&
          c.nonSpace(out, 2) && c.ch(' ') && c.digits(out, 3) && c.ch(' ') && c.nonSpace(out, 4) &&
          c.ch(' ') && c.digits(out, 5) && c.lit(" typ ") && c.nonSpace(out, 6)))
        return false;
    optional(c, out, 7, 8, [&] {
        return c.lit(" raddr ") && c.nonSpace(out, 7) && c.lit(" rport ") && c.digits(out, 8);
    });
    optional(c, out, 9, 9, [&] { return c.lit(" tcptype ") && c.nonSpace(out, 9); });
    optional(c, out, 10, 10, [&] { return c.lit(" generation ") && c.digits(out, 10); });
    optional(c, out, 11, 11, [&] { return c.lit(" network-id ") && c.digits(out, 11); });
    optional(c, out, 12, 12, [&] { return c.lit(" network-cost ") && c.digits(out, 12); });
    return true;
}

// ^ssrc:(\d*) ([\w_-]*)(?::(.*))?
bool matchSsrc(string_view v, Captures& out) {
    Cursor c{v};
    if (!(c.lit("ssrc:") && c.digits(out, 0) && c.ch(' ') && c.ascii(out, 1, isWordOrDash)))
        return false;
    optional(c, out, 2, 2, [&] { return c.ch(':') && c.dot(out, 2); });
    return true;
}

// ^ssrc-group:([\x21\x23\x24\x25\x26\x27\x2A\x2B\x2D\x2E\w]*) (.*)
bool matchSsrcGroup(string_view v, Captures& out) {
    Cursor c{v};
    auto semantics = [](char ch) {
        switch (ch) {
            case '!':
            case '#':
            case '$':
            case '%':
            case '&':
            case '\'':
            case '*':
            case '+':
            case '-':
            case '.':
                return true;
            default:
                return isWord(ch);
        }
    };
    return c.lit("ssrc-group:") && c.ascii(out, 0, semantics) && c.ch(' ') && c.dot(out, 1);
}

// One `\s?`.
void optionalSpace(Cursor& c) {
    if (c.atEnd())
        return;
    const CodePoint cp = decodeAt(c.v, c.p);
    if (isSpace(cp.value))
        c.p += cp.length;
}

// ^msid-semantic:\s?(\w*) ?(\S*)
bool matchMsidSemantic(string_view v, Captures& out) {
    Cursor c{v};
    if (!c.lit("msid-semantic:"))
        return false;
    optionalSpace(c);
    c.word(out, 0);
    c.ch(' ');
    return c.nonSpace(out, 1);
}

// ^group:(\w*) ?(.*)
bool matchGroup(string_view v, Captures& out) {
    Cursor c{v};
    if (!(c.lit("group:") && c.word(out, 0)))
        return false;
    c.ch(' ');
    return c.dot(out, 1);
}

// ^sctpmap:([\w_/]*) (\S*)(?: (\S*))?
bool matchSctpmap(string_view v, Captures& out) {
    Cursor c{v};
    if (!(c.lit("sctpmap:") && c.ascii(out, 0, [](char ch) { return isWord(ch) || ch == '/'; }) &&
          c.ch(' ') && c.nonSpace(out, 1)))
        return false;
    optional(c, out, 2, 2, [&] { return c.ch(' ') && c.nonSpace(out, 2); });
    return true;
}

// ^rid:([\d\w]+) (\w+)(?: ([\S| ]*))?
bool matchRid(string_view v, Captures& out) {
    Cursor c{v};
    if (!(c.lit("rid:") && c.word(out, 0, true) && c.ch(' ') && c.word(out, 1, true)))
        return false;
    optional(c, out, 2, 2, [&] { return c.ch(' ') && c.take(out, 2, spanNonSpaceOrBlank); });
    return true;
}

// `[\s\t]+`
bool spaces(Cursor& c) {
    const size_t start = c.p;
    c.p = spanCodePoints(c.v, c.p, isSpaceOrTab);
    return c.p > start;
}

// `\[\S+\]`: the non-blank run after "[" gives back characters until a "]" follows, so the token
// ends at the last "]" of the run that has at least one character before it.
bool bracketToken(Cursor& c) {
    if (!c.peek('['))
        return false;
    const size_t open = c.p;
    const size_t runEnd = spanNonSpace(c.v, open + 1);
    for (size_t close = runEnd; close-- > open + 2;) {
        if (c.v[close] == ']') {
            c.p = close + 1;
            return true;
        }
    }
    return false;
}

// (\*|\[\S+\](?:[\s\t]+\[\S+\])*)
bool imageAttrs(Cursor& c, Captures& out, size_t g) {
    const size_t start = c.p;
    if (c.ch('*')) {
        out.set(g, c.from(start));
        return true;
    }
    if (!bracketToken(c))
        return false;
    for (;;) {
        const size_t saved = c.p;
        if (!(spaces(c) && bracketToken(c))) {
            c.p = saved;
            break;
        }
    }
    out.set(g, c.from(start));
    return true;
}

// ^imageattr:(\d+|\*)[\s\t]+(send|recv)[\s\t]+(\*|\[\S+\](?:[\s\t]+\[\S+\])*)
// (?:[\s\t]+(recv|send)[\s\t]+(\*|\[\S+\](?:[\s\t]+\[\S+\])*))?
bool matchImageattr(string_view v, Captures& out) {
    Cursor c{v};
    if (!c.lit("imageattr:"))
        return false;
    if (!c.digits(out, 0, true)) {
        const size_t start = c.p;
        if (!c.ch('*'))
            return false;
        out.set(0, c.from(start));
    }
    if (!(spaces(c) && c.oneOf(out, 1, {"send", "recv"}) && spaces(c) && imageAttrs(c, out, 2)))
        return false;
    optional(c, out, 3, 4, [&] {
        return spaces(c) && c.oneOf(out, 3, {"recv", "send"}) && spaces(c) && imageAttrs(c, out, 4);
    });
    return true;
}

bool isSimulcastListChar(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || isDigit(ch) || ch == '-' ||
           ch == '_' || ch == '~' || ch == ';' || ch == ',';
}

// ^simulcast:(send|recv) ([a-zA-Z0-9\-_~;,]+)(?:\s?(send|recv) ([a-zA-Z0-9\-_~;,]+))?$
// The first list gives back characters until the rest matches to the end; only two places can
// work: the longest list (then an optional blank-led second part, or the end), or the list that
// ends just before a "send" or "recv" written against it.
bool matchSimulcast(string_view v, Captures& out) {
    Cursor c{v};
    if (!(c.lit("simulcast:") && c.oneOf(out, 0, {"send", "recv"}) && c.ch(' ')))
        return false;
    const size_t listStart = c.p;
    const size_t listEnd = spanAscii(v, listStart, isSimulcastListChar);
    if (listEnd == listStart)
        return false;
    // (send|recv) ([list]+)$ at `at`.
    auto secondPart = [&](size_t at) {
        if (at + 5 > v.size())
            return false;
        const string_view dir = v.substr(at, 4);
        if ((dir != "send" && dir != "recv") || v[at + 4] != ' ')
            return false;
        const size_t list2 = at + 5;
        if (list2 == v.size() || spanAscii(v, list2, isSimulcastListChar) != v.size())
            return false;
        out.set(1, v.substr(listStart, at - listStart));
        out.set(2, dir);
        out.set(3, v.substr(list2));
        return true;
    };
    auto setFirstOnly = [&](size_t end) {
        out.set(1, v.substr(listStart, end - listStart));
        out.clear(2);
        out.clear(3);
    };
    if (listEnd < v.size()) {
        const CodePoint cp = decodeAt(v, listEnd);
        if (isSpace(cp.value)) {
            const size_t at = listEnd + cp.length;
            if (secondPart(at)) {
                out.set(1, v.substr(listStart, listEnd - listStart));
                return true;
            }
        }
    } else {
        setFirstOnly(listEnd);
        return true;
    }
    if (listEnd >= listStart + 5 && secondPart(listEnd - 4))
        return true;
    return false;
}

// ^simulcast:[\s\t]+([\S+\s\t]+)$   (the class takes every character)
bool matchSimulcast03(string_view v, Captures& out) {
    Cursor c{v};
    if (!c.lit("simulcast:"))
        return false;
    const size_t start = c.p;
    size_t lastSpace = start;
    while (!c.atEnd()) {
        const CodePoint cp = decodeAt(v, c.p);
        if (!isSpace(cp.value))
            break;
        lastSpace = c.p;
        c.p += cp.length;
    }
    if (c.p == start)
        return false;
    if (!c.atEnd()) {
        out.set(0, v.substr(c.p));
        return true;
    }
    // Only blanks follow: the blanks give back their last one to the capture.
    if (lastSpace == start)
        return false;
    out.set(0, v.substr(lastSpace));
    return true;
}

// ^framerate:(\d+(?:$|\.\d+))
bool matchFramerate(string_view v, Captures& out) {
    Cursor c{v};
    if (!c.lit("framerate:"))
        return false;
    const size_t start = c.p;
    c.p = spanDigits(v, c.p);
    if (c.p == start)
        return false;
    if (!c.atEnd()) {
        if (!c.ch('.'))
            return false;
        const size_t fraction = c.p;
        c.p = spanDigits(v, c.p);
        if (c.p == fraction)
            return false;
    }
    out.set(0, c.from(start));
    return true;
}

// ^source-filter: *(excl|incl) (\S*) (IP4|IP6|\*) (\S*) (.*)
bool matchSourceFilter(string_view v, Captures& out) {
    Cursor c{v};
    if (!c.lit("source-filter:"))
        return false;
    while (c.ch(' ')) {
    }
    return c.oneOf(out, 0, {"excl", "incl"}) && c.ch(' ') && c.nonSpace(out, 1) && c.ch(' ') &&
           c.oneOf(out, 2, {"IP4", "IP6", "*"}) && c.ch(' ') && c.nonSpace(out, 3) && c.ch(' ') &&
           c.dot(out, 4);
}

// ^label:(.+)
bool matchLabel(string_view v, Captures& out) {
    Cursor c{v};
    return c.lit("label:") && c.dot(out, 0, true);
}

// ---- Formats chosen by the record ------------------------------------------------------------

bool present(const Value& record, const char* key) {
    const Value* v = record.find(key);
    return v != nullptr && !v->isNull();
}

string_view formatRtp(const Value& o) {
    if (present(o, "encoding"))
        return "rtpmap:%d %s/%s/%s";
    if (present(o, "rate"))
        return "rtpmap:%d %s/%s";
    return "rtpmap:%d %s";
}
string_view formatRtcp(const Value& o) {
    return present(o, "address") ? "rtcp:%d %s IP%d %s" : "rtcp:%d";
}
string_view formatRtcpFb(const Value& o) {
    return present(o, "subtype") ? "rtcp-fb:%s %s %s" : "rtcp-fb:%s %s";
}
string_view formatExt(const Value& o) {
    const bool direction = present(o, "direction");
    const bool config = present(o, "config");
    if (direction)
        return config ? "extmap:%d/%s %s %s" : "extmap:%d/%s %s";
    return config ? "extmap:%d%v %s %s" : "extmap:%d%v %s";
}
string_view formatCrypto(const Value& o) {
    return present(o, "sessionConfig") ? "crypto:%d %s %s %s" : "crypto:%d %s %s";
}
string_view formatCandidate(const Value& o) {
    // Every combination of the five optional chunks, indexed by which are present.
    static const std::array<std::string, 32> formats = [] {
        std::array<std::string, 32> f;
        for (unsigned mask = 0; mask < 32; ++mask) {
            std::string s = "candidate:%s %d %s %d %s %d typ %s";
            s += (mask & 1) ? " raddr %s rport %d" : "%v%v";
            s += (mask & 2) ? " tcptype %s" : "%v";
            s += (mask & 4) ? " generation %d" : "%v";
            s += (mask & 8) ? " network-id %d" : "%v";
            s += (mask & 16) ? " network-cost %d" : "%v";
            f[mask] = std::move(s);
        }
        return f;
    }();
    const unsigned mask = (present(o, "raddr") ? 1u : 0u) | (present(o, "tcptype") ? 2u : 0u) |
                          (present(o, "generation") ? 4u : 0u) |
                          (present(o, "network-id") ? 8u : 0u) |
                          (present(o, "network-cost") ? 16u : 0u);
    return formats[mask];
}
string_view formatSsrc(const Value& o) {
    if (!present(o, "attribute"))
        return "ssrc:%d";
    return present(o, "value") ? "ssrc:%d %s:%s" : "ssrc:%d %s";
}
string_view formatSctpmap(const Value& o) {
    return present(o, "maxMessageSize") ? "sctpmap:%s %s %s" : "sctpmap:%s %s";
}
string_view formatRid(const Value& o) {
    return present(o, "params") ? "rid:%s %s %s" : "rid:%s %s";
}
string_view formatImageattr(const Value& o) {
    return present(o, "dir2") ? "imageattr:%s %s %s %s %s" : "imageattr:%s %s %s";
}
string_view formatSimulcast(const Value& o) {
    return present(o, "dir2") ? "simulcast:%s %s %s %s" : "simulcast:%s %s";
}

// ---- The table -------------------------------------------------------------------------------

using Names = std::span<const string_view>;

constexpr string_view kOrigin[] = {"username", "sessionId", "sessionVersion",
                                   "netType",  "ipVer",     "address"};
constexpr string_view kTiming[] = {"start", "stop"};
constexpr string_view kConnection[] = {"version", "ip"};
constexpr string_view kBandwidth[] = {"type", "limit"};
constexpr string_view kMedia[] = {"type", "port", "protocol", "payloads"};
constexpr string_view kRtp[] = {"payload", "codec", "rate", "encoding"};
constexpr string_view kFmtp[] = {"payload", "config"};
constexpr string_view kRtcp[] = {"port", "netType", "ipVer", "address"};
constexpr string_view kRtcpFbTrrInt[] = {"payload", "value"};
constexpr string_view kRtcpFb[] = {"payload", "type", "subtype"};
constexpr string_view kExt[] = {"value", "direction", "uri", "config"};
constexpr string_view kCrypto[] = {"id", "suite", "config", "sessionConfig"};
constexpr string_view kFingerprint[] = {"type", "hash"};
constexpr string_view kCandidates[] = {
    "foundation", "component", "transport", "priority",   "ip",         "port",        "type",
    "raddr",      "rport",     "tcptype",   "generation", "network-id", "network-cost"};
constexpr string_view kSsrcs[] = {"id", "attribute", "value"};
constexpr string_view kSsrcGroups[] = {"semantics", "ssrcs"};
constexpr string_view kMsidSemantic[] = {"semantic", "token"};
constexpr string_view kGroups[] = {"type", "mids"};
constexpr string_view kSctpmap[] = {"sctpmapNumber", "app", "maxMessageSize"};
constexpr string_view kRids[] = {"id", "direction", "params"};
constexpr string_view kImageattrs[] = {"pt", "dir1", "attrs1", "dir2", "attrs2"};
constexpr string_view kSimulcast[] = {"dir1", "list1", "dir2", "list2"};
constexpr string_view kValue[] = {"value"};
constexpr string_view kSourceFilter[] = {"filterMode", "netType", "addressTypes", "destAddress",
                                         "srcList"};

// Entry builders, so that each table row reads like its line format.
constexpr GrammarEntry named(string_view name, string_view reg, Matcher m, string_view format,
                             size_t groups = 1) {
    return GrammarEntry{name, {}, reg, {}, format, nullptr, m, groups};
}
constexpr GrammarEntry namedMap(string_view name, string_view reg, Matcher m, Names names,
                                string_view format, FormatFunction f = nullptr) {
    return GrammarEntry{name, {}, reg, names, format, f, m, names.size()};
}
constexpr GrammarEntry pushed(string_view push, string_view reg, Matcher m, Names names,
                              string_view format, FormatFunction f = nullptr) {
    return GrammarEntry{{}, push, reg, names, format, f, m, names.size()};
}
constexpr GrammarEntry textOnly(string_view name) {
    return GrammarEntry{name};
}

constexpr GrammarEntry kV[] = {named("version", R"(^(\d*))", matchVersion, {})};
constexpr GrammarEntry kO[] = {namedMap("origin", R"(^(\S*) (\d*) (\d*) (\S*) IP(\d) (\S*))",
                                        matchOrigin, kOrigin, "%s %s %d %s IP%d %s")};
constexpr GrammarEntry kS[] = {named("name", R"(^(\S*))", matchName, {})};
constexpr GrammarEntry kI[] = {textOnly("description")};
constexpr GrammarEntry kU[] = {textOnly("uri")};
constexpr GrammarEntry kE[] = {textOnly("email")};
constexpr GrammarEntry kP[] = {textOnly("phone")};
constexpr GrammarEntry kZ[] = {textOnly("timezones")};
constexpr GrammarEntry kR[] = {textOnly("repeats")};
constexpr GrammarEntry kT[] = {
    namedMap("timing", R"(^(\d*) (\d*))", matchTiming, kTiming, "%d %d")};
constexpr GrammarEntry kC[] = {
    namedMap("connection", R"(^IN IP(\d) (\S*))", matchConnection, kConnection, "IN IP%d %s")};
constexpr GrammarEntry kB[] = {
    pushed("bandwidth", R"(^(TIAS|AS|CT|RR|RS):(\d*))", matchBandwidth, kBandwidth, "%s:%s")};
constexpr GrammarEntry kM[] = {GrammarEntry{
    {}, {}, R"(^(\w*) (\d*) ([\w/]*)(?: (.*))?)", kMedia, "%s %d %s %s", nullptr, matchMedia, 4}};

constexpr GrammarEntry kA[] = {
    /* 1 */ pushed("rtp", R"(^rtpmap:(\d*) ([\w\-.]*)(?:\s*\/(\d*)(?:\s*\/(\S*))?)?)", matchRtpmap,
                   kRtp, {}, formatRtp),
    /* 2 */ pushed("fmtp", R"(^fmtp:(\d*) ([\S| ]*))", matchFmtp, kFmtp, "fmtp:%d %s"),
    /* 3 */ named("control", R"(^control:(.*))", prefixDot<"control:">, "control:%s"),
    /* 4 */
    namedMap("rtcp", R"(^rtcp:(\d*)(?: (\S*) IP(\d) (\S*))?)", matchRtcp, kRtcp, {}, formatRtcp),
    /* 5 */
    pushed("rtcpFbTrrInt", R"(^rtcp-fb:(\*|\d*) trr-int (\d*))", matchRtcpFbTrrInt, kRtcpFbTrrInt,
           "rtcp-fb:%d trr-int %d"),
    /* 6 */
    pushed("rtcpFb", R"(^rtcp-fb:(\*|\d*) ([\w-_]*)(?: ([\w-_]*))?)", matchRtcpFb, kRtcpFb, {},
           formatRtcpFb),
    /* 7 */
    pushed("ext", R"(^extmap:(\d+)(?:\/(\w+))? (\S*)(?: (\S*))?)", matchExtmap, kExt, {},
           formatExt),
    /* 8 */
    GrammarEntry{"extmap-allow-mixed",
                 "extmapAllowMixed",
                 R"(^extmap-allow-mixed)",
                 {},
                 {},
                 nullptr,
                 matchExtmapAllowMixed,
                 0},
    /* 9 */
    pushed("crypto", R"(^crypto:(\d*) ([\w_]*) (\S*)(?: (\S*))?)", matchCrypto, kCrypto, {},
           formatCrypto),
    /* 10 */ named("setup", R"(^setup:(\w*))", prefixWord<"setup:">, "setup:%s"),
    /* 11 */ named("mid", R"(^mid:([^\s]*))", prefixNonSpace<"mid:">, "mid:%s"),
    /* 12 */ named("msid", R"(^msid:(.*))", prefixDot<"msid:">, "msid:%s"),
    /* 13 */ named("ptime", R"(^ptime:(\d*))", prefixDigits<"ptime:">, "ptime:%d"),
    /* 14 */ named("maxptime", R"(^maxptime:(\d*))", prefixDigits<"maxptime:">, "maxptime:%d"),
    /* 15 */ named("direction", R"(^(sendrecv|recvonly|sendonly|inactive))", matchDirection, {}),
    /* 16 */ named("icelite", R"(^(ice-lite))", literalGroup<"ice-lite">, {}),
    /* 17 */ named("iceUfrag", R"(^ice-ufrag:(\S*))", prefixNonSpace<"ice-ufrag:">, "ice-ufrag:%s"),
    /* 18 */ named("icePwd", R"(^ice-pwd:(\S*))", prefixNonSpace<"ice-pwd:">, "ice-pwd:%s"),
    /* 19 */
    namedMap("fingerprint", R"(^fingerprint:(\S*) (\S*))", matchFingerprint, kFingerprint,
             "fingerprint:%s %s"),
    /* 20 */
    pushed(
        "candidates",
        R"(^candidate:(\S*) (\d*) (\S*) (\d*) (\S*) (\d*) typ (\S*)(?: raddr (\S*) rport (\d*))?(?: tcptype (\S*))?(?: generation (\d*))?(?: network-id (\d*))?(?: network-cost (\d*))?)",
        matchCandidate, kCandidates, {}, formatCandidate),
    /* 21 */
    named("endOfCandidates", R"(^(end-of-candidates))", literalGroup<"end-of-candidates">, {}),
    /* 22 */
    named("remoteCandidates", R"(^remote-candidates:(.*))", prefixDot<"remote-candidates:">,
          "remote-candidates:%s"),
    /* 23 */
    named("iceOptions", R"(^ice-options:(\S*))", prefixNonSpace<"ice-options:">, "ice-options:%s"),
    /* 24 */
    pushed("ssrcs", R"(^ssrc:(\d*) ([\w_-]*)(?::(.*))?)", matchSsrc, kSsrcs, {}, formatSsrc),
    /* 25 */
    pushed("ssrcGroups", R"(^ssrc-group:([\x21\x23\x24\x25\x26\x27\x2A\x2B\x2D\x2E\w]*) (.*))",
           matchSsrcGroup, kSsrcGroups, "ssrc-group:%s %s"),
    /* 26 */
    namedMap("msidSemantic", R"(^msid-semantic:\s?(\w*) ?(\S*))", matchMsidSemantic, kMsidSemantic,
             "msid-semantic: %s %s"),
    /* 27 */ pushed("groups", R"(^group:(\w*) ?(.*))", matchGroup, kGroups, "group:%s %s"),
    // Anchored at the end too: "rtcp-mux-only" is an attribute of its own and must not be
    // read (and written back) as "rtcp-mux".
    /* 28 */ named("rtcpMux", R"(^(rtcp-mux)$)", wholeValue<"rtcp-mux">, {}),
    /* 29 */ named("rtcpRsize", R"(^(rtcp-rsize))", literalGroup<"rtcp-rsize">, {}),
    /* 30 */
    namedMap("sctpmap", R"(^sctpmap:([\w_/]*) (\S*)(?: (\S*))?)", matchSctpmap, kSctpmap, {},
             formatSctpmap),
    /* 31 */
    named("xGoogleFlag", R"(^x-google-flag:([^\s]*))", prefixNonSpace<"x-google-flag:">,
          "x-google-flag:%s"),
    /* 32 */
    pushed("rids", R"(^rid:([\d\w]+) (\w+)(?: ([\S| ]*))?)", matchRid, kRids, {}, formatRid),
    /* 33 */
    pushed(
        "imageattrs",
        R"(^imageattr:(\d+|\*)[\s\t]+(send|recv)[\s\t]+(\*|\[\S+\](?:[\s\t]+\[\S+\])*)(?:[\s\t]+(recv|send)[\s\t]+(\*|\[\S+\](?:[\s\t]+\[\S+\])*))?)",
        matchImageattr, kImageattrs, {}, formatImageattr),
    /* 34 */
    namedMap(
        "simulcast",
        R"(^simulcast:(send|recv) ([a-zA-Z0-9\-_~;,]+)(?:\s?(send|recv) ([a-zA-Z0-9\-_~;,]+))?$)",
        matchSimulcast, kSimulcast, {}, formatSimulcast),
    /* 35 */
    namedMap("simulcast_03", R"(^simulcast:[\s\t]+([\S+\s\t]+)$)", matchSimulcast03, kValue,
             "simulcast: %s"),
    /* 36 */ named("framerate", R"(^framerate:(\d+(?:$|\.\d+)))", matchFramerate, "framerate:%s"),
    /* 37 */
    namedMap("sourceFilter", R"(^source-filter: *(excl|incl) (\S*) (IP4|IP6|\*) (\S*) (.*))",
             matchSourceFilter, kSourceFilter, "source-filter: %s %s %s %s %s"),
    /* 38 */ named("bundleOnly", R"(^(bundle-only))", literalGroup<"bundle-only">, {}),
    /* 39 */ named("label", R"(^label:(.+))", matchLabel, "label:%s"),
    /* 40 */
    named("sctpPort", R"(^sctp-port:(\d+)$)", prefixDigitsToEnd<"sctp-port:">, "sctp-port:%s"),
    /* 41 */
    named("maxMessageSize", R"(^max-message-size:(\d+)$)", prefixDigitsToEnd<"max-message-size:">,
          "max-message-size:%s"),
    /* 42 */ GrammarEntry{{}, "invalid", {}, kValue},
};
static_assert(std::size(kA) == 42);

constexpr GrammarType kGrammar[] = {
    {'v', kV}, {'o', kO}, {'s', kS}, {'i', kI}, {'u', kU}, {'e', kE}, {'p', kP},
    {'z', kZ}, {'r', kR}, {'t', kT}, {'c', kC}, {'b', kB}, {'m', kM}, {'a', kA},
};

// The literal text each attribute expression must start with (a15 has four).
constexpr std::pair<std::uint8_t, string_view> kAttributeStarts[] = {
    {0, "rtpmap:"},
    {1, "fmtp:"},
    {2, "control:"},
    {3, "rtcp:"},
    {4, "rtcp-fb:"},
    {5, "rtcp-fb:"},
    {6, "extmap:"},
    {7, "extmap-allow-mixed"},
    {8, "crypto:"},
    {9, "setup:"},
    {10, "mid:"},
    {11, "msid:"},
    {12, "ptime:"},
    {13, "maxptime:"},
    {14, "sendrecv"},
    {14, "recvonly"},
    {14, "sendonly"},
    {14, "inactive"},
    {15, "ice-lite"},
    {16, "ice-ufrag:"},
    {17, "ice-pwd:"},
    {18, "fingerprint:"},
    {19, "candidate:"},
    {20, "end-of-candidates"},
    {21, "remote-candidates:"},
    {22, "ice-options:"},
    {23, "ssrc:"},
    {24, "ssrc-group:"},
    {25, "msid-semantic:"},
    {26, "group:"},
    {27, "rtcp-mux"},
    {28, "rtcp-rsize"},
    {29, "sctpmap:"},
    {30, "x-google-flag:"},
    {31, "rid:"},
    {32, "imageattr:"},
    {33, "simulcast:"},
    {34, "simulcast:"},
    {35, "framerate:"},
    {36, "source-filter:"},
    {37, "bundle-only"},
    {38, "label:"},
    {39, "sctp-port:"},
    {40, "max-message-size:"},
};

struct CandidateTable {
    std::array<std::array<std::uint8_t, 16>, 256> lists{};
    std::array<std::uint8_t, 256> counts{};
};

constexpr CandidateTable buildCandidates() {
    CandidateTable t{};
    for (unsigned entry = 0; entry < 42; ++entry) {
        for (const auto& [index, start] : kAttributeStarts) {
            if (index != entry)
                continue;
            const auto first = static_cast<unsigned char>(start[0]);
            auto& list = t.lists[first];
            auto& count = t.counts[first];
            if (count == 0 || list[count - 1] != index)
                list[count++] = index;
        }
    }
    return t;
}

constexpr CandidateTable kCandidatesByFirst = buildCandidates();

}  // namespace

std::span<const GrammarType> grammar() {
    return kGrammar;
}

std::span<const GrammarEntry> grammarEntries(char type) {
    for (const GrammarType& t : kGrammar)
        if (t.type == type)
            return t.entries;
    return {};
}

std::span<const std::uint8_t> attributeCandidates(unsigned char first) {
    return {kCandidatesByFirst.lists[first].data(), kCandidatesByFirst.counts[first]};
}

}  // namespace vennari::sdp_transform
