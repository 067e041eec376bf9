// The matchers of the SDP line table's entries: each reads a line value as its entry's
// expression would, giving the same captures (grammar.h).
#include "app/sip/sdp_transform/grammar_support.h"

namespace vennari::sdp_transform::grammar_detail {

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

}  // namespace vennari::sdp_transform::grammar_detail
